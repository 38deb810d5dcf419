"""The README's Python, run as written, so that it stays true."""

import os
import re

import numpy as np
import pytest

from conftest import material, write_wav16


def readme_examples():
    path = os.environ.get("VANTOREL_README") or os.path.join(os.path.dirname(__file__), "..", "..", "README.md")
    text = open(path, encoding="utf-8").read()
    section = text.split("\n## Python\n", 1)[1].split("\n## ", 1)[0]
    return re.findall(r"```python\n(.*?)```", section, flags=re.S)


EXAMPLES = readme_examples()


def test_the_readme_has_its_examples():
    assert len(EXAMPLES) >= 4


@pytest.mark.parametrize("index", range(len(EXAMPLES)))
def test_readme_example_runs(tmp_path, monkeypatch, index):
    monkeypatch.chdir(tmp_path)
    (tmp_path / "mixes").mkdir()
    write_wav16(tmp_path / "mixes" / "mix.wav", material(44100, 3.0, seed=11), 44100)
    bright = material(48000, 3.0, seed=12)
    bright[:, 1:] += 0.6 * np.diff(bright, axis=1)
    write_wav16(tmp_path / "mixes" / "reference.wav", np.clip(bright, -0.99, 0.99), 48000)
    exec(compile(EXAMPLES[index], f"README example {index + 1}", "exec"), {"__name__": "__readme__"})
