// app.json against its documented keys: wrong types are errors naming the key, unknown keys are
// warnings naming the key meant, and the update server's URL gains the "/" it must end in.
#include "engine/core/AppConfig.h"

#include <gtest/gtest.h>

using namespace nacre;

namespace {

AppConfig::Check checked(const std::string& json)
{
    std::string error;
    EXPECT_TRUE(AppConfig::loadText(json, "app.json", &error)) << error;
    return AppConfig::check("app.json");
}

std::string joined(const std::vector<std::string>& lines)
{
    std::string s;
    for (auto& l : lines)
        s += (s.empty() ? "" : "\n") + l;
    return s;
}

} // namespace

TEST(AppConfigTest, EachMistakeIsNamedWithItsKey)
{
    struct Case {
        const char* json;
        const char* errors;
        const char* warnings;
    };
    const Case cases[] = {
        // A typo of a key surfaced only as the update's "Unsupported URL 'version.txt'".
        {R"({"updateSever": "http://h/u/"})", "", "app.json: unknown key 'updateSever'; did you mean 'updateServer'?"},
        // A wrong type fell back silently to the default.
        {R"({"screen": {"width": "wide", "height": 720}})", "app.json: 'screen.width' must be a number, not a string", ""},
        {R"({"screen": {"widht": 800}})", "", "app.json: unknown key 'screen.widht'; did you mean 'screen.width'?"},
        {R"({"device": {"permissions": {"granted": "all"}}})",
         "app.json: 'device.permissions.granted' must be a list, not a string", ""},
        // A stand-in's own configuration is its business.
        {R"({"device": {"host": {"anything": [1, 2]}}})", "", ""},
        {R"({"lives": 3})", "", "app.json: unknown key 'lives'"},
        {R"({"id": "g", "name": "G", "version": "1.0", "screen": {"width": 1, "height": 1}})", "", ""},
    };
    for (const Case& c : cases) {
        AppConfig::Check check = checked(c.json);
        EXPECT_EQ(joined(check.errors), c.errors) << c.json;
        EXPECT_EQ(joined(check.warnings), c.warnings) << c.json;
    }
    AppConfig::reset();
}

// Without its final "/" the base URL plus "version.txt" named a file of the folder above
// (".../androidversion.txt"), which the server answered with 404.
TEST(AppConfigTest, TheUpdateServerGainsItsFinalSlash)
{
    AppConfig::Check check = checked(R"({"updateServer": "http://h/update_tvqm/android"})");
    EXPECT_EQ(AppConfig::getString("updateServer"), "http://h/update_tvqm/android/");
    EXPECT_EQ(joined(check.warnings),
              "app.json: 'updateServer' 'http://h/update_tvqm/android' does not end in \"/\"; using "
              "'http://h/update_tvqm/android/'");
    checked(R"({"updateServer": "http://h/update_tvqm/android/"})");
    EXPECT_EQ(AppConfig::getString("updateServer"), "http://h/update_tvqm/android/");
    AppConfig::reset();
}
