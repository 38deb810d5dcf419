/*
 * Gathers a user name, a UTC time and a shortened path as plain strings. The functions share no
 * state and can be called in any order. Text from the user database passes through the UTF-8
 * repair at the end before it is returned, while the path tail is returned without that repair.
 */
#include "OrvaneSystemInfo.h"

#include <ctime>
#include <sstream>
#include <vector>

#if defined (__APPLE__)
 // Foundation's NSFullUserName lives in the Objective-C runtime; the same
 // answer comes from the user database, which needs no Objective-C here.
 #include <pwd.h>
 #include <unistd.h>
#elif defined (__unix__)
 #include <pwd.h>
 #include <unistd.h>
#endif

namespace OrvaneSystemInfo
{

std::string GetFullUserName()
{
   #if defined (__unix__) || defined (__APPLE__)
    struct passwd entry {};
    struct passwd* found = nullptr;
    // The strings that entry points to live in this buffer, so it must outlive every read through
    // found. A record too large for it makes the lookup fail, which gives an empty name.
    std::vector<char> storage (16384);

    if (getpwuid_r (getuid(), &entry, storage.data(), storage.size(), &found) != 0 || found == nullptr)
        return {};

    // The GECOS field holds the full name first, then comma-separated extras.
    std::string gecos = found->pw_gecos != nullptr ? found->pw_gecos : "";
    const auto comma = gecos.find (',');
    if (comma != std::string::npos)
        gecos.erase (comma);

    return ToWellFormedUtf8 (gecos.data(), gecos.size());
   #else
    return {};
   #endif
}

std::string GetUtcTimestamp()
{
    const std::time_t now = std::time (nullptr);
    std::tm utc {};

   #if defined (_WIN32)
    gmtime_s (&utc, &now);
   #else
    gmtime_r (&now, &utc);
   #endif

    char text[30] = {};
    std::strftime (text, sizeof (text), "%FT%TZ", &utc);
    return text;
}

std::string GetPathTail (const std::string& path)
{
    std::string normalised = path;
    for (auto& c : normalised)
        if (c == '\\')
            c = '/';

    // Split as a line reader splits at a delimiter: a leading "/" yields an
    // empty first component, a trailing one no empty last component.
    std::vector<std::string> components;
    std::istringstream stream (normalised);
    for (std::string component; std::getline (stream, component, '/');)
        components.push_back (component);

    const int n = (int) components.size();
    // A path without a separator, such as "host", yields an empty tail.
    if (n <= 1)
        return {};

    // For "C:\Programs\Audio\Host.exe", n is 4 and k is 2, giving "Audio/Host.exe".
    int k = n / 2;
    if (k > n - 1)
        k = n - 1;
    if (k < 1)
        k = 1;

    std::string tail;
    for (int i = k; i < n; ++i)
    {
        if (i > k)
            tail += '/';
        tail += components[(size_t) i];
    }
    return tail;
}

std::string ToWellFormedUtf8 (const char* bytes, size_t length)
{
    static constexpr char replacement[] = "\xef\xbf\xbd";
    std::string result;
    result.reserve (length);

    const auto* p = reinterpret_cast<const unsigned char*> (bytes);
    const auto* end = p + length;

    while (p < end && *p != 0)
    {
        const unsigned char lead = *p;

        if (lead < 0x80)
        {
            result += (char) lead;
            ++p;
            continue;
        }

        int extra = 0;
        unsigned int minimum = 0, code = 0;

        // Leads 0xc0, 0xc1 and those above 0xf4 match no branch, leaving extra at 0, which marks
        // them ill-formed.
        if (lead >= 0xc2 && lead <= 0xdf)      { extra = 1; minimum = 0x80;    code = lead & 0x1fu; }
        else if (lead >= 0xe0 && lead <= 0xef) { extra = 2; minimum = 0x800;   code = lead & 0x0fu; }
        else if (lead >= 0xf0 && lead <= 0xf4) { extra = 3; minimum = 0x10000; code = lead & 0x07u; }

        // The whole sequence must fit before end, so the loop below never reads past the input.
        bool wellFormed = extra > 0 && end - p > extra;

        for (int i = 1; wellFormed && i <= extra; ++i)
        {
            if ((p[i] & 0xc0) != 0x80)
                wellFormed = false;
            else
                code = (code << 6) | (p[i] & 0x3fu);
        }

        // Rejects overlong forms (e0 80 80 decodes to 0, below 0x800), surrogates (ed a0 80 gives
        // 0xd800) and values past Unicode's limit.
        wellFormed = wellFormed && code >= minimum && code <= 0x10ffff && ! (code >= 0xd800 && code <= 0xdfff);

        if (wellFormed)
        {
            result.append (reinterpret_cast<const char*> (p), (size_t) extra + 1);
            p += extra + 1;
        }
        else
        {
            // Skipping just one byte keeps a valid character that follows: e2 41 becomes U+FFFD
            // and "A".
            result += replacement;
            ++p;
        }
    }

    return result;
}

} // namespace OrvaneSystemInfo
