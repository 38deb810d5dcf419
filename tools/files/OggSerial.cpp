#include "OggSerial.h"

#include <ogg/ogg.h>

#include <cstring>

namespace
{
    // A page's header (RFC 3533, section 6): its fields' offsets.
    constexpr size_t headerBytes = 27;
    constexpr size_t typeAt = 5, granuleAt = 6, serialAt = 14, checksumAt = 22, segmentsAt = 26;
    constexpr unsigned char endOfStream = 0x04;

    /** More than enough to make a serial from; no page of libsndfile's comes
        near it, but an encoder that never finished a packet would otherwise
        be held whole. */
    constexpr size_t holdLimit = 1 << 20;

    /** The size of the page at the front of `bytes` once all of it is there,
        0 before; `notAPage` when the bytes cannot start one. */
    size_t PageSize (const unsigned char* bytes, size_t available, bool& notAPage)
    {
        if (available >= 4 && std::memcmp (bytes, "OggS", 4) != 0)
        {
            notAPage = true;
            return 0;
        }
        if (available < headerBytes || available < headerBytes + bytes[segmentsAt])
            return 0;

        size_t size = headerBytes + bytes[segmentsAt];
        for (size_t i = 0; i < bytes[segmentsAt]; ++i)
            size += bytes[headerBytes + i];
        return available >= size ? size : 0;
    }

    /** The page's granule position: 0 on header pages, -1 where no packet ends. */
    std::int64_t GranuleOf (const unsigned char* page)
    {
        std::uint64_t granule = 0;
        for (size_t i = 0; i < 8; ++i)
            granule |= (std::uint64_t) page[granuleAt + i] << (8 * i);
        return (std::int64_t) granule;
    }

    /** Calls `each` with the start and size of every whole page in `pages`. */
    template <typename Each>
    bool ForEachPage (std::vector<unsigned char>& pages, Each&& each)
    {
        for (size_t at = 0; at < pages.size();)
        {
            bool notAPage = false;
            const auto size = PageSize (pages.data() + at, pages.size() - at, notAPage);
            if (size == 0 || ! each (pages.data() + at, size))
                return false;
            at += size;
        }
        return true;
    }
}

bool OggSerial::Write (const void* data, size_t numBytes)
{
    if (output.HasFailed())
        return false;

    const auto* bytes = static_cast<const unsigned char*> (data);
    partial.insert (partial.end(), bytes, bytes + numBytes);

    size_t start = 0;
    for (;;)
    {
        bool notAPage = false;
        const auto size = PageSize (partial.data() + start, partial.size() - start, notAPage);
        if (notAPage)
        {
            output.Fail ("the Ogg encoder wrote something other than pages");
            return false;
        }
        if (size == 0)
            break;
        if (! Take (partial.data() + start, size))
            return false;
        start += size;
    }

    partial.erase (partial.begin(), partial.begin() + (std::ptrdiff_t) start);
    return true;
}

bool OggSerial::Take (unsigned char* page, size_t size)
{
    if (decided)
        return Send (page, size);

    held.insert (held.end(), page, page + size);

    // The first page that ends a packet of audio, and with it the first
    // audio, decides; so does the stream's end, however soon it comes.
    const auto granule = GranuleOf (page);
    if ((granule != 0 && granule != -1) || (page[typeAt] & endOfStream) != 0 || held.size() >= holdLimit)
        return Release();
    return true;
}

bool OggSerial::Release()
{
    // FNV-1a (small, and the same everywhere) over the held pages, without
    // the fields about to be rewritten.
    std::uint64_t hash = 0xcbf29ce484222325ull;
    ForEachPage (held, [&hash] (const unsigned char* page, size_t size)
    {
        for (size_t i = 0; i < size; ++i)
        {
            const bool rewritten = (i >= serialAt && i < serialAt + 4) || (i >= checksumAt && i < checksumAt + 4);
            hash = (hash ^ (rewritten ? 0u : page[i])) * 0x100000001b3ull;
        }
        return true;
    });

    serial = (std::uint32_t) (hash ^ (hash >> 32));
    decided = true;

    const bool sent = ForEachPage (held, [this] (unsigned char* page, size_t size) { return Send (page, size); });
    held = {};
    return sent;
}

bool OggSerial::Send (unsigned char* page, size_t size)
{
    for (size_t i = 0; i < 4; ++i)
        page[serialAt + i] = (unsigned char) (serial >> (8 * i));

    // libogg's own checksum, over the page as it now reads.
    ogg_page view {};
    view.header = page;
    view.header_len = (long) (headerBytes + page[segmentsAt]);
    view.body = page + view.header_len;
    view.body_len = (long) size - view.header_len;
    ogg_page_checksum_set (&view);

    return output.Write (page, size);
}

bool OggSerial::Finish()
{
    if (! partial.empty())
    {
        output.Fail ("the Ogg encoder left a page unfinished");
        return false;
    }
    if (! decided && ! held.empty())
        return Release();
    return ! output.HasFailed();
}
