#pragma once

#include "files/OutputFile.h"

#include <cstdint>
#include <vector>

/** An Ogg stream's pages on their way into an OutputFile, each given a
    serial number made from the stream's own content.

    libsndfile numbers an Ogg stream from the clock (through one generator
    shared by every thread, unguarded), so the same audio gave other bytes on
    every run and no output could be cached or checked by its checksum. A
    serial from the content gives the same audio and settings the same bytes,
    under any name, while outputs of different audio still differ, as the Ogg
    format asks of streams chained one after another into one file.

    The serial is made from the stream's header pages and its first page of
    audio, so those are held until it is in: libsndfile's pages hold a
    fraction of a second each, and a limit bounds the holding whatever comes.
    From then on every page goes out as it arrives, its serial and checksum
    rewritten. */
class OggSerial
{
public:
    explicit OggSerial (OutputFile& out) : output (out) {}

    /** Takes bytes of the stream, whole pages or parts of them. False once
        the output has failed; bytes that are not Ogg pages fail it. */
    bool Write (const void* data, size_t numBytes);

    /** Sends what is still held, for a stream that ended before its first
        page of audio; a page left incomplete fails the output. */
    bool Finish();

    /** Bytes taken and not yet passed on. */
    size_t Held() const { return held.size() + partial.size(); }

private:
    bool Take (unsigned char* page, size_t size);
    bool Release();
    bool Send (unsigned char* page, size_t size);

    OutputFile& output;
    std::vector<unsigned char> partial;     // the start of a page still arriving
    std::vector<unsigned char> held;        // whole pages, until the serial is made
    std::uint32_t serial = 0;
    bool decided = false;
};
