/*
 * Turns Python keyword arguments into RenderSettings by way of the settings table, which decides
 * what each value may be. FromDict starts from default settings with quiet on and passes the
 * keywords that are not None to Apply. An unknown keyword raises a TypeError, and a value the
 * table refuses raises a ValueError. Table describes the same settings to Python, from the same
 * source.
 */
#include "Keywords.h"

#include "offline/SettingsTable.h"

namespace Keywords
{

namespace
{
    /** A value as the table takes it: bool before int, as Python's bool is an int. */
    juce::var ValueOf (const py::handle& value, const SettingsTable::Setting& setting)
    {
        if (py::isinstance<py::bool_> (value))
            return value.cast<bool>();
        if (py::isinstance<py::int_> (value))
            return (juce::int64) value.cast<long long>();
        if (py::isinstance<py::float_> (value))
            return value.cast<double>();
        // Any other type, a list for instance, becomes an empty var, and the table is left to
        // judge it.
        if (! py::isinstance<py::str> (value))
            return {};
        const auto text = juce::String::fromUTF8 (value.cast<std::string>().c_str());
        // The tool takes an algorithm's name in any case; so do the file renders here.
        return setting.kind == SettingsTable::Kind::algorithm ? text.toLowerCase() : text;
    }
}

void Apply (RenderSettings& settings, const std::string& keyword, const py::handle& value)
{
    const auto* setting = SettingsTable::ForKeyword (keyword);
    if (setting == nullptr)
        throw py::type_error ("unknown setting '" + keyword + "'");
    if (! SettingsTable::Apply (*setting, ValueOf (value, *setting), settings))
        throw py::value_error (keyword + " must be " + SettingsTable::Must (*setting).toStdString() + ", not "
                               + std::string (py::repr (value)));
}

RenderSettings FromDict (const py::dict& keywords, const std::string& outputDir)
{
    RenderSettings settings;
    settings.quiet = true;
    if (! outputDir.empty())
        settings.outputDir = juce::File (juce::String::fromUTF8 (outputDir.c_str()));

    // None stands for a keyword not given, so the default stays.
    for (const auto& [keyword, value] : keywords)
        if (! value.is_none())
            Apply (settings, keyword.cast<std::string>(), value);
    return settings;
}

py::list Table()
{
    // Indexed by the number of the setting's kind: the names must keep the order of
    // SettingsTable::Kind, and a new kind needs its name at the matching place.
    static const char* const kinds[] = { "number", "whole_number", "algorithm", "path", "extension", "flag", "off_flag" };
    py::list table;
    for (const auto& setting : SettingsTable::All())
    {
        // A setting without a keyword cannot be given from Python, so it is left out.
        if (juce::String (setting.keyword).isEmpty())
            continue;
        py::dict entry;
        entry["keyword"] = setting.keyword;
        entry["option"] = setting.option;
        entry["short_option"] = setting.shortOption;
        entry["kind"] = kinds[(int) setting.kind];
        entry["default"] = setting.pythonDefault;
        entry["type"] = setting.pythonType;
        entry["summary"] = setting.summary;
        entry["must"] = SettingsTable::Must (setting).toStdString();
        // A setting whose scope is neither of these two has False in both entries.
        entry["single_file"] = setting.scope == SettingsTable::Scope::singleFile;
        entry["batch"] = setting.scope == SettingsTable::Scope::batch;
        table.append (entry);
    }
    return table;
}

} // namespace Keywords
