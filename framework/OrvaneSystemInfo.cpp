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
    std::vector<char> storage (16384);

    if (getpwuid_r (getuid(), &entry, storage.data(), storage.size(), &found) != 0 || found == nullptr)
        return {};

    // The GECOS field holds the full name first, then comma-separated extras.
    std::string gecos = found->pw_gecos != nullptr ? found->pw_gecos : "";
    const auto comma = gecos.find (',');
    if (comma != std::string::npos)
        gecos.erase (comma);

    return gecos;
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
    if (n <= 1)
        return {};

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

} // namespace OrvaneSystemInfo
