"""A batch of file renders on a Dask cluster: `vantorel-tilt IN... -o DIR` spread over machines.

    client = distributed.Client("tcp://scheduler:8786")
    reports = vantorel_tilt.distributed.render_files(client, inputs, "/shared/out", amount_percent=4)

Files are rendered in tasks of about a second of work each (many short
files to a task, a long file alone), by whichever worker is free, with the
tool's own code: the outputs are the bytes `vantorel_tilt.render_files`
(or the tool) writes on one machine with the same settings. A reference to
match (`match`) is analysed once, here, and its analysis sent to each
worker once; no task reads it again.

Shared storage: the inputs, the output folder and any `state` or `match`
file must be reachable at the same paths from this machine and from every
worker (NFS, CephFS, a cluster file system...). Nothing is sent through
Dask but file names, the settings, the reference's analysis and the short
reports; each worker reads its inputs and writes its outputs itself, and
this machine moves each finished output into place. A file a worker cannot see, but this machine
can, fails with that said: "the worker at tcp://... cannot see PATH; every
worker must see the inputs and DIR at the same paths as this machine".

A worker that dies (crash, lost machine, out of memory) loses nothing: the
scheduler gives its unfinished task to another worker, which takes the
files the dead one finished as they are and renders the others afresh,
away from what it left. A task that kills worker after worker, after the
scheduler's `distributed.scheduler.allowed-failures` further tries (3 by
default), has its files tried one a task; only a file whose own task kills
them too is given up, reported as failed, and the batch goes on. Work in progress stays out of
sight, in a hidden folder `.vantorel-tilt-batch-...` inside the output
folder, removed when the batch ends, however it ends. Only if this process
itself is killed (SIGKILL, a lost machine) is that folder left behind; the
batch holds a lock on it (flock, which NFS carries to every machine) that
goes with the process, and the next batch into the same folder removes
every such folder whose lock is free. A folder whose batch still runs, on
any machine, stays; so does one without a lock (made by an older version),
which no batch takes for anything.

With skip_existing=True (the tool's -n), a batch stopped part way and run
again renders only the files whose outputs are missing: an output that
exists is a finished one, as outputs appear only complete.

At most 10000 tasks of a batch are in the scheduler at a time; more are
handed to it as those finish, so a batch of any length costs the scheduler
the same memory.

The tool's `vantorel-tilt IN... -o DIR --scheduler ADDRESS` hands its batch
to main() here. Importing `vantorel_tilt` alone does not load Dask; this
module does.
"""

import asyncio
import contextlib
import errno
import fcntl
import json
import logging
import os
import shutil
import signal
import sys
import tempfile
import threading
import time
import uuid

import distributed

from . import Error, _native, _progress, _raise_for, _report, _settings

__all__ = ["Error", "main", "render_files"]

# A hidden folder of the batch's own inside the output folder: the same file
# system as the outputs, so that the move into place is one atomic rename,
# and a name no output of the batch can have. The file inside that the
# batch's client holds locked while the batch lives.
_STAGING_PREFIX = ".vantorel-tilt-batch-"
_STAGING_LOCK = "lock"

# Tasks the scheduler holds at once for a batch: enough to keep thousands of
# workers busy, and a batch of a million files costs the scheduler no more.
_IN_FLIGHT = 10_000


@_settings.takes_settings(leave_out={"save_state"})
def render_files(client, inputs, output_dir, *, format=None, report=None, progress=None, **settings):
    """Renders every input into `output_dir` under its own name, on the workers of `client`.

    As vantorel_tilt.render_files() does on one machine, and with the same
    arguments after the `client` (a distributed.Client): `format` ("flac",
    "wav", ...) changes the outputs' extension; the settings are
    vantorel_tilt.render_file()'s.

    The inputs, `output_dir` and the files the settings name (state, match)
    must be on storage that every worker sees at the same paths as this
    machine does: workers read and write the files themselves. A file that
    fails because its worker cannot see one of them says so, naming the
    worker.

    Checked here before any task starts, with Error (ValueError for a
    setting out of range) and nothing written: the folder can be made, no
    two inputs share an output, no output is an input or (without
    overwrite=True or skip_existing=True) exists, the reference can be
    matched. With skip_existing=True an output that exists is left as it
    is and its file not rendered; a task also finds its output there when
    a try of it finished on a worker that died before saying so.

    Then every other file is tried, in tasks of many. Returns one report per
    input, in order: {"input", "output", "ok", "status", "messages",
    "warnings", "error", "worker", "skipped"}. "status" is the tool's exit
    status for that file (0, 3 when the input ended early: written, with
    warnings; other: failed, with "error" saying why), "messages" what the
    render said, "worker" the address of the worker that rendered or tried
    the file (None when the cluster gave it up, or it was skipped before
    any task), "skipped" True for an output skip_existing left alone. A file
    that fails does not stop the others; neither does a dying worker (its
    files are rendered again elsewhere; see the module's help). A file given
    up by the cluster, such as one that killed every worker that tried it,
    is reported as failed like any other.

    Each output appears only when complete, by a rename into place. Work in
    progress lives in a hidden folder `.vantorel-tilt-batch-...` in
    `output_dir`, removed before this returns, also when it is interrupted:
    then outputs already finished stay and no other is written.

    progress: as vantorel_tilt.render_files() takes it, called in this
    thread as each file is put in place, fails or is skipped.
    """
    files = _settings.paths(inputs, "inputs")
    if not files:
        raise ValueError("inputs is empty")
    folder = _settings.path(output_dir, "output_dir")
    batch = _settings.settings(settings, format=format, report=report, output_dir=folder)

    status, message, renders, reference = _native.plan_batch(batch, files)
    if status != 0:
        _raise_for(status, message)

    reports = [None] * len(renders)
    done = failed = 0

    try:
        written = _native.BatchReport(batch) if batch.report else None
    except ValueError as problem:
        raise Error(str(problem)) from None

    with _progress(progress, len(renders)) as told:
        def finished(index, status, results, problems, worker, skipped=False, record=None):
            nonlocal done, failed
            input, output, _ = renders[index]
            reports[index] = dict(_report(input, output, status, results, problems, skipped, record), worker=worker)
            if written is not None:
                written.add(_native.report_line(input, output, status, results, problems, skipped, record, worker or ""))
            # Counted as they come: a catalogue's batch reports a million files.
            done += 1
            failed += not reports[index]["ok"]
            if told is not None:
                told(done, len(renders), failed)

        for index in _skipped(renders):
            finished(index, 0, "", "", None, True)
        _remove_abandoned(folder)
        _run(client, batch, reference, renders, folder, finished)
    return reports


def main(argv, *, timeout, started=None):
    """The tool's `IN... -o DIR --scheduler ADDRESS`: argv is [ADDRESS, the batch's settings as the
    tool made them from its command line (a document of Settings), IN...].

    The scheduler must answer within `timeout` seconds of `started` (a
    time.monotonic(), by default now: the tool's --scheduler-timeout from
    its start); a refused connection is said at once. Until it has
    answered nothing is written, not even DIR.

    Says what the tool's batch says, file by file as they finish, and
    returns its exit status; stopped by SIGINT, SIGTERM or SIGHUP, as the
    tool is, it leaves the outputs finished so far and returns 128 + the
    signal.
    """
    started = time.monotonic() if started is None else started
    if len(argv) < 2:
        return _usage("--scheduler needs the scheduler's address and the batch")
    address, document, files = argv[0], argv[1], list(argv[2:])
    try:
        batch = _native.Settings.from_document(document)
    except ValueError as problem:
        return _usage(str(problem))

    statuses = []
    with _stopped_by_signals(), _quiet_logs("distributed", "asyncio"):
        try:
            try:
                client = _connect(address, timeout, started)
            except Exception as problem:
                _say(f"vantorel-tilt: cannot reach the scheduler at {address}: {_reason(problem)}\n")
                return 1
            try:
                status, message, renders, reference = _native.plan_batch(batch, files)
                if status != 0:
                    _say(f"vantorel-tilt: {message}\n")
                    return status

                folder = batch.output_dir
                try:
                    written = _native.BatchReport(batch) if batch.report else None
                except ValueError as problem:
                    _say(f"vantorel-tilt: {problem}\n")
                    return 1
                statuses = [None] * len(renders)
                skipped = set(_skipped(renders))
                # The tool's own bar, on a terminal, over the files to render.
                bar = _native.BatchProgress(len(renders) - len(skipped), batch.quiet)
                tally = {"done": 0, "failed": 0}

                def finished(index, status, results, problems, worker, skip=False, record=None):
                    statuses[index] = status
                    if skip:
                        skipped.add(index)
                    input, output, _ = renders[index]
                    out, err = _native.report_file(input, output, status, results, problems, batch.quiet, skip)
                    if written is not None:
                        written.add(_native.report_line(input, output, status, results, problems, skip, record, worker or ""))
                    bar.clear()
                    _say(out, sys.stdout)
                    _say(err)
                    if not skip:
                        tally["done"] += 1
                        tally["failed"] += status not in (0, 3)
                    bar.update(tally["done"], tally["failed"])

                _say(message and message + "\n")
                removed = _remove_abandoned(folder)
                if removed and not batch.quiet:
                    _say(f"vantorel-tilt: note: removed {removed} work {'folder' if removed == 1 else 'folders'} "
                         f"that a stopped batch left in {folder}\n")
                for index in _skipped(renders):
                    finished(index, 0, "", "", None, True)
                try:
                    _run(client, batch, reference, renders, folder, finished)
                finally:
                    bar.clear()
            finally:
                client.close()
        except KeyboardInterrupt as stop:
            left = sum(status is None for status in statuses)
            said = f"{left} of {len(statuses)} files were not written" if statuses else "nothing was written"
            _say(f"\nvantorel-tilt: interrupted; {said}\n")
            return 128 + getattr(stop, "signal", signal.SIGINT)

    tried = [status for index, status in enumerate(statuses) if index not in skipped]
    status, err = _native.conclude_batch(batch, tried, len(skipped))
    _say(err)
    return status


def _skipped(renders):
    """The positions of the files the plan left alone, their outputs being there."""
    return [index for index, (_, _, skipped) in enumerate(renders) if skipped]


def _make_staging(folder):
    """A new staging folder in `folder` and the descriptor of its lock, held: (path, descriptor)."""
    while True:
        staging = os.path.join(folder, _STAGING_PREFIX + uuid.uuid4().hex)
        os.mkdir(staging)
        lock = os.path.join(staging, _STAGING_LOCK)
        descriptor = os.open(lock, os.O_RDWR | os.O_CREAT | os.O_CLOEXEC, 0o600)
        try:
            fcntl.flock(descriptor, fcntl.LOCK_EX | fcntl.LOCK_NB)
            # Locked first by a batch clearing the folder (it saw the lock
            # free between the two calls above), the folder is that batch's
            # to remove: another is made.
            if os.path.samestat(os.fstat(descriptor), os.stat(lock)):
                return staging, descriptor
        except BlockingIOError:
            pass
        except FileNotFoundError:
            pass
        except OSError as problem:
            # Storage without locks: a folder no batch will clear, as safe.
            if problem.errno not in (errno.ENOLCK, errno.EOPNOTSUPP, errno.EINVAL):
                os.close(descriptor)
                raise
            return staging, descriptor
        os.close(descriptor)


def _remove_abandoned(folder):
    """Removes the staging folders in `folder` of batches whose client is gone (their lock is free);
    returns how many. One of a running batch, here or on another machine, or one without a lock stays."""
    removed = 0
    try:
        entries = list(os.scandir(folder))
    except OSError:
        return 0
    for entry in entries:
        if not entry.name.startswith(_STAGING_PREFIX) or not entry.is_dir(follow_symlinks=False):
            continue
        lock = os.path.join(entry.path, _STAGING_LOCK)
        try:
            descriptor = os.open(lock, os.O_RDWR | os.O_NOFOLLOW | os.O_CLOEXEC)
        except OSError:
            continue
        try:
            fcntl.flock(descriptor, fcntl.LOCK_EX | fcntl.LOCK_NB)
            if os.path.samestat(os.fstat(descriptor), os.stat(lock)):
                # Held while the folder goes, so that no batch makes it its own meanwhile.
                _remove(entry.path)
                removed += 1
        except OSError:
            pass
        finally:
            os.close(descriptor)
    return removed


class _Unreachable(OSError):
    """The scheduler did not answer; the message says how."""


def _connect(address, timeout, started):
    """A client of the scheduler at `address` once it has answered, by `timeout` seconds after
    `started`; an exception saying why not (_Unreachable, or Dask's own for an address it cannot read)."""
    # An address Dask cannot read fails here, before a client exists whose
    # late clean-up would hang and print.
    distributed.comm.get_address_host(distributed.comm.resolve_address(address))
    # Python and Dask can take seconds to start on a busy machine: however
    # late, a scheduler that is there still gets a moment to answer.
    deadline = max(started + timeout, time.monotonic() + min(timeout, 1.0))
    security = distributed.Security()
    asyncio.run(_first_answer(address, timeout, deadline, security.get_connection_args("client")))
    client = distributed.Client(address, security=security, set_as_default=False,
                                timeout=max(deadline - time.monotonic(), min(timeout, 1.0)))
    client.loop.asyncio_loop.set_exception_handler(_unheard_when_abandoned)
    return client


# How long one try to reach the scheduler lasts: Dask's connect() tries
# again after a refusal until its time is up, so a refusal is seen after
# this at most.
_TRY = 0.25


async def _first_answer(address, timeout, deadline, connection_args):
    """Returns once the scheduler at `address` has answered a connection (closed again at once, as a
    client leaving), by `deadline`; raises _Unreachable when nothing listens there or nothing answered."""
    while True:
        try:
            comm = await distributed.comm.connect(address, timeout=max(0.01, min(_TRY, deadline - time.monotonic())),
                                                  **connection_args)
        except distributed.comm.core.FatalCommClosedError as problem:
            raise _Unreachable(_reason(problem)) from problem
        except OSError as problem:
            cause = _root_cause(problem)
            if isinstance(cause, ConnectionRefusedError):
                # Nothing listens at that port: no wait changes that.
                raise _Unreachable("the connection was refused; is the scheduler running there?") from problem
            if time.monotonic() >= deadline:
                # Why the last try failed, when the system said (a name that
                # does not resolve, no route); a try that ran out of time
                # says nothing more.
                why = f" ({_reason(cause)})" if isinstance(cause, OSError) and not isinstance(cause, TimeoutError) else ""
                raise _Unreachable(f"no answer within {timeout:g} s{why}; --scheduler-timeout waits longer") from problem
            continue
        await comm.close()
        return


def _root_cause(problem):
    while problem.__cause__ is not None or (problem.__context__ is not None and not problem.__suppress_context__):
        problem = problem.__cause__ or problem.__context__
    return problem


class _Stopped(KeyboardInterrupt):
    def __init__(self, number):
        super().__init__(signal.Signals(number).name)
        self.signal = number


@contextlib.contextmanager
def _quiet_logs(*names):
    # A client's own log lines (reconnecting, a lost worker, its event loop
    # cut short by Ctrl-C) are not the tool's words.
    logs = [logging.getLogger(name) for name in names]
    levels = [log.level for log in logs]
    for log in logs:
        log.setLevel(logging.CRITICAL)
    try:
        yield
    finally:
        for log, level in zip(logs, levels):
            log.setLevel(level)


def _unheard_when_abandoned(loop, context):
    # A client closed just after Ctrl-C can stop its event loop while one of
    # Dask's own waits has timed out unseen; Python would say so on its way
    # out, after the tool's last words.
    if not context.get("message", "").startswith("Future exception was never retrieved"):
        loop.default_exception_handler(context)


@contextlib.contextmanager
def _stopped_by_signals():
    """SIGTERM and SIGHUP stop the batch as Ctrl-C does, with its clean-up, as they stop the tool."""
    if threading.current_thread() is not threading.main_thread():
        yield
        return

    def stop(number, frame):
        raise _Stopped(number)

    previous = {number: signal.signal(number, stop) for number in (signal.SIGTERM, signal.SIGHUP)}
    try:
        yield
    finally:
        for number, handler in previous.items():
            signal.signal(number, handler)


def _run(client, batch, reference, renders, folder, finished):
    """Renders the files of `renders` [(input, output, skipped)...] that the plan did not skip, in tasks
    of the batch `batch` (its Settings, handed to every task as they are) with the reference's analysis
    (None without a match); calls finished(index, status, results, problems, worker, skipped) in this
    thread as each file is put in place or fails, in no set order."""
    todo = [index for index, (_, _, skipped) in enumerate(renders) if not skipped]
    if not todo:
        return
    staging, lock = _make_staging(folder)
    try:
        # Sent to each worker once, not with every task.
        shared = client.scatter(reference, broadcast=True, hash=False) if reference is not None else None
        _run_in(client, batch, shared, renders, _groups(todo, renders, client), staging, finished)
    finally:
        os.close(lock)


# A task renders about this much work, so that Dask's few milliseconds a task
# are small beside it; its cost is guessed from the input's size: a render's
# fixed cost and its reading, tilting and writing.
_TASK_SECONDS = 1.0
_FILE_SECONDS = 0.003
_BYTES_PER_SECOND = 100e6
# Enough tasks that every worker gets several and none waits long on another
# at the end, and few enough files in one that a dying worker costs little.
_TASKS_PER_WORKER = 4
_MOST_FILES_IN_A_TASK = 1000


def _groups(todo, renders, client):
    """The files of `todo` in tasks of about _TASK_SECONDS of work each, in order: a list of lists of positions."""
    def cost(index):
        try:
            return _FILE_SECONDS + os.stat(renders[index][0]).st_size / _BYTES_PER_SECOND
        except OSError:
            return _FILE_SECONDS
    costs = [cost(index) for index in todo]
    workers = max(1, len(client.scheduler_info().get("workers", {})))
    target = min(_TASK_SECONDS, sum(costs) / (_TASKS_PER_WORKER * workers))
    groups, group, work = [], [], 0.0
    for index, seconds in zip(todo, costs):
        if group and (work + seconds > target or len(group) >= _MOST_FILES_IN_A_TASK):
            groups.append(group)
            group, work = [], 0.0
        group.append(index)
        work += seconds
    groups.append(group)
    return groups


def _run_in(client, batch, reference, renders, groups, staging, finished):
    # Keys of this batch's own, so that two batches of the same files (or a
    # re-run) never share results.
    key = uuid.uuid4().hex
    running = {}                # key: (positions, future)
    completed = distributed.as_completed(loop=client.loop)
    pending = list(reversed(groups))
    # Topped up many at a time: one message to the scheduler for them all.
    step = max(1, _IN_FLIGHT // 100)

    def submit(count, split=None):
        """Hands the scheduler the next `count` groups, or the files of the group `split` alone."""
        chosen = [[index] for index in split] if split else [pending.pop() for _ in range(min(count, len(pending)))]
        if not chosen:
            return
        # Files split from a group keep its folder, where a try that died
        # may have finished some of them.
        folder = os.path.join(staging, f"group-{split[0] if split else 0}")
        folders = [folder if split else os.path.join(staging, f"group-{group[0]}") for group in chosen]
        keys = [f"vantorel-tilt-render-{key}-{'alone-' if split else ''}{group[0]}" for group in chosen]
        tasks = [[(index, renders[index][0], renders[index][1]) for index in group] for group in chosen]
        futures = client.map(_render_group, [batch] * len(chosen), [reference] * len(chosen), tasks, folders,
                             key=keys, pure=False)
        running.update((future.key, (group, future)) for group, future in zip(chosen, futures))
        completed.update(futures)

    try:
        submit(_IN_FLIGHT)
        for future in completed:
            group, _ = running.pop(future.key)
            outcomes = _outcomes(future, group, renders, staging)
            future.release()
            if outcomes is None:
                # Every worker that tried it died: one file of it may be the
                # cause. Its files are tried alone, and only one whose own
                # task dies too is given up.
                submit(0, group)
                continue
            for index, outcome in outcomes:
                finished(index, *outcome)
            if len(running) <= _IN_FLIGHT - step:
                submit(_IN_FLIGHT - len(running))
    finally:
        # Removed first: tasks still running go on to their end, but put
        # nothing in place: this thread moves every output.
        _remove(staging)
        if running:
            client.cancel([future for _, future in running.values()])


def _outcomes(future, group, renders, staging):
    """What became of the files of one task, put in place here: [(position, (status, results, problems,
    worker, skipped, record))...], or None for a task of several files that killed every worker that tried it."""
    try:
        results, worker = future.result()
    except Exception as problem:
        if isinstance(problem, distributed.KilledWorker):
            if len(group) > 1:
                return None
            # Given up once more workers died on it than the scheduler allows.
            tries = getattr(problem, "allowed_failures", None)
            reason = "every worker that tried it died"
            if tries is not None:
                reason += f" ({tries + 1} {'try' if tries == 0 else 'tries'})"
        elif isinstance(problem, distributed.CancelledError):
            reason = "the cluster cancelled it"
        else:
            reason = _reason(problem)
        return [(index, (1, "", f"vantorel-tilt: cannot render {renders[index][0]}: {reason}\n", None, False, None))
                for index in group]

    outcomes, moved = [], set()
    for index, status, results, problems, unseen, skipped, staged, record in results:
        output = renders[index][1]
        if staged is not None:
            try:
                os.replace(staged, output)
                moved.add(os.path.dirname(output))
            except OSError as problem:
                status, problems = 1, f"vantorel-tilt: cannot move the result to {output}: {problem.strerror or problem}\n"
        # A file the worker could not see but this machine can is the
        # cluster's mistake, not the file's (one this machine cannot see
        # either is simply missing, and the render said so).
        if unseen and os.path.lexists(unseen):
            folder = os.path.dirname(staging)
            problems = (f"vantorel-tilt: the worker at {worker} cannot see {folder if unseen == staging else unseen}; "
                        f"every worker must see the inputs and {folder} at the same paths as this machine\n")
        outcomes.append((index, (status, results, problems, worker, skipped, record)))
    # As the tool does after its own rename: the new names survive a crash.
    for folder in moved:
        _sync_folder(folder)
    return outcomes


def _render_group(batch, reference, files, folder):
    """On a worker: the files [(position, input, output)...] of the batch `batch` (its Settings), each
    rendered into a folder of this try's own inside `folder` (itself inside the batch's staging folder)
    for the client to put in place. Returns ([(position, status, results, problems, the file it failed
    for not seeing or None, whether it was skipped as its output is there, the staged output or
    None, the render's record or None)...], this worker's address).

    A file finished by an earlier try of the task, on a worker that died, is taken as that try left it
    (its words are kept beside it); a file it left half done is rendered again, away from what it left."""
    try:
        worker = distributed.get_worker().address
    except ValueError:
        worker = None
    staging = os.path.dirname(folder)
    try:
        # Made inside the batch's staging folder, never with it: once the
        # batch has removed that, a late task fails here instead of writing.
        with contextlib.suppress(FileExistsError):
            os.mkdir(folder)
        earlier = _finished_by_earlier_tries(folder)
        attempt = None if all(index in earlier for index, _, _ in files) else tempfile.mkdtemp(prefix="try-", dir=folder)
    except OSError as problem:
        # Not there for this worker: it sees another output folder than
        # this machine's, or none (unless the batch is over).
        unseen = None if os.path.isdir(staging) else staging
        said = (f"vantorel-tilt: the worker at {worker} cannot write into {os.path.dirname(staging)}: "
                f"{problem.strerror or problem}\n")
        return [(index, 1, "", said, unseen, False, None, None) for index, _, _ in files], worker

    results = []
    log = None
    try:
        for index, input, output in files:
            if index in earlier:
                results.append(earlier[index])
                continue
            if log is None:
                log = open(os.path.join(attempt, _FINISHED_LOG), "a", encoding="utf-8")
            results.append(_render_one(batch, reference, index, input, output, attempt))
            # Said once the file is complete, for a try after this worker died.
            log.write(json.dumps(results[-1]) + "\n")
            log.flush()
    finally:
        if log is not None:
            log.close()
    return results, worker


# Beside each try's files: one line for each file it finished.
_FINISHED_LOG = "finished.jsonl"


def _finished_by_earlier_tries(folder):
    """{position: result} of the files that tries of this task which died before saying so finished,
    their outputs still there; a line cut short by the death is passed over."""
    finished = {}
    for entry in os.scandir(folder):
        if not entry.name.startswith("try-"):
            continue
        try:
            with open(os.path.join(entry.path, _FINISHED_LOG), encoding="utf-8") as log:
                lines = log.read().splitlines()
        except OSError:
            continue
        for line in lines:
            try:
                result = json.loads(line)
            except ValueError:
                continue
            # As the render gave it: JSON has lists where it had tuples.
            if result[7] is not None:
                result[7] = tuple(tuple(value) if isinstance(value, list) else value for value in result[7])
            result = tuple(result)
            staged = result[6]
            if staged is None or os.path.exists(staged):
                finished[result[0]] = result
    return finished


def _render_one(batch, reference, index, input, output, attempt):
    """One file into the folder `attempt`: (position, status, results, problems, unseen, skipped, staged
    output or None, record)."""
    # Looked at again here: with -n an output that appeared since the plan is kept.
    if batch.skip_existing and _native.output_exists(output):
        return index, 0, "", "", None, True, None, None
    # Under its own name, which the render's words may give: the outputs of a batch have names of their own.
    staged = os.path.join(attempt, os.path.basename(output))
    # The batch's settings, without its inputs: a task of a million-file
    # batch does not carry the million names.
    status, results, problems, unseen, record = _native.render_in_batch(batch, input, staged, reference)
    kept = staged if status in (0, 3) else None
    # The render's words name the file where the user will find it.
    results, problems = (text.replace(attempt, os.path.dirname(output)) for text in (results, problems))
    return index, status, results, problems, unseen or None, False, kept, record


def _sync_folder(path):
    # As the tool does after its own rename: the new name survives a crash.
    try:
        descriptor = os.open(path, os.O_RDONLY | os.O_DIRECTORY)
    except OSError:
        return
    try:
        os.fsync(descriptor)
    except OSError:
        pass
    finally:
        os.close(descriptor)


def _remove(staging):
    # A try still running may add to the folder while it is being removed
    # (its own folder, a temporary file): removed again until it is gone.
    for _ in range(200):
        try:
            shutil.rmtree(staging)
        except OSError:
            pass
        if not os.path.lexists(staging):
            return
        time.sleep(0.05)
    shutil.rmtree(staging)


def _reason(problem):
    # These say what failed in their text; others need their name with it.
    text = str(problem).strip()
    if isinstance(problem, (OSError, ValueError)) and text:
        return text
    return f"{type(problem).__name__}: {text}" if text else type(problem).__name__


def _usage(message):
    _say(f"vantorel-tilt: {message}\nTry 'vantorel-tilt --help' for more information.\n")
    return 2


def _say(text, stream=None):
    if text:
        stream = stream or sys.stderr
        stream.write(text)
        stream.flush()
