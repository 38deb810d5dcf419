/*
 * Writes a text file line by line through a raw descriptor that the object owns from Open until
 * its destructor. Open empties or keeps the file according to skipExisting and makes sure it ends
 * in a newline; Add then appends whole lines and keeps the reason when a write fails.
 */
#include "BatchReport.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

std::unique_ptr<BatchReport> BatchReport::Open (const RenderSettings& settings, juce::String& error)
{
    std::unique_ptr<BatchReport> report (new BatchReport());
    report->name = settings.reportFile.getFullPathName();
    // Appended to, so that each line lands whole after the last, whoever else writes.
    const int mode = O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | (settings.skipExisting ? 0 : O_TRUNC);
    report->descriptor = ::open (report->name.toRawUTF8(), mode, 0666);
    if (report->descriptor < 0)
    {
        error = "cannot write the report " + report->name + ": " + juce::String (std::strerror (errno));
        return nullptr;
    }

    // A line a killed run cut short is ended, so that the next line stands alone.
    const auto size = ::lseek (report->descriptor, 0, SEEK_END);
    // Stays a newline when the file is empty or can't be read back, so no blank line is added.
    char last = '\n';
    if (size > 0)
    {
        // The report's own descriptor is write-only, so the last byte is read through a second
        // one.
        const int reading = ::open (report->name.toRawUTF8(), O_RDONLY | O_CLOEXEC);
        if (reading >= 0)
        {
            if (::pread (reading, &last, 1, size - 1) != 1)
                last = '\n';
            ::close (reading);
        }
        if (last != '\n' && ::write (report->descriptor, "\n", 1) != 1)
        {
            error = "cannot write the report " + report->name + ": " + juce::String (std::strerror (errno));
            return nullptr;
        }
    }
    return report;
}

BatchReport::~BatchReport()
{
    if (descriptor >= 0)
        ::close (descriptor);
}

bool BatchReport::Add (const std::string& line)
{
    const auto text = line + "\n";
    size_t written = 0;
    while (written < text.size())
    {
        // A write may take only part of the text, so the loop goes on from what was written; one
        // interrupted by a signal is tried again.
        const auto count = ::write (descriptor, text.data() + written, text.size() - written);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
        {
            problem = "cannot add to the report " + name + ": " + juce::String (std::strerror (errno));
            return false;
        }
        written += (size_t) count;
    }
    return true;
}
