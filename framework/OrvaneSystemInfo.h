#pragma once

#include <string>

/** The few facts about the machine that the saved state records. Stands in
    for the platform services a Mac provides, written from what the state
    document expects of them. */
namespace OrvaneSystemInfo
{
    /** The logged-in user's full name as UTF-8, or empty when the system keeps none. */
    std::string GetFullUserName();

    /** Now, in UTC, as year-month-dayThours:minutes:secondsZ. */
    std::string GetUtcTimestamp();

    /** The tail of a host application's path: backslashes become slashes, and
        the last components from the middle on are kept (at least the last). */
    std::string GetPathTail (const std::string& path);

    /** The bytes as well-formed UTF-8: every ill-formed sequence becomes
        U+FFFD, and the text ends at the first zero byte. Text from outside
        (project files, the password database) passes through this before it
        becomes a juce::String, whose decoder writes past its buffer on some
        ill-formed input. */
    std::string ToWellFormedUtf8 (const char* bytes, size_t length);
}
