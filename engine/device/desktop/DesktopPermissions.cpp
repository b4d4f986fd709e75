/*
 * Answers permission questions from two layers: the answers to earlier requests, kept in
 * permissions.json, and beneath them the configured grants. Construction loads both; a request
 * settles its answer from the configuration, but stores it in a task posted to the main thread,
 * which then rewrites the file.
 */
#include "engine/device/desktop/DesktopPermissions.h"

#include "engine/core/AppConfig.h"
#include "engine/core/Application.h"
#include "engine/core/AtomicFile.h"
#include "engine/core/Files.h"
#include "engine/core/Log.h"
#include "engine/core/MainThread.h"

#include <nlohmann/json.hpp>

#include <filesystem>

namespace nacre {

DesktopPermissions::DesktopPermissions()
{
    if (const Value* granted = AppConfig::find("device.permissions.granted"); granted && granted->isArray())
        for (auto& g : granted->asArray())
            if (g.isString())
                m_configured.insert(g.asString());
    // Anything but "deny" grants, and the choice is read once for the life of this object.
    m_grantOnRequest = AppConfig::getString("device.permissions.onRequest", "grant") != "deny";
    // Without a data path m_file stays empty, and answers last only as long as this object.
    if (Application::persistentDataPath().empty())
        return;
    m_file = (std::filesystem::path(Application::persistentDataPath()) / "permissions.json").string();
    std::string text;
    // A file that cannot be read, as before the first answer, is no error.
    if (!readFile(m_file, text))
        return;
    try {
        auto j = nlohmann::json::parse(text);
        for (auto& [k, v] : j.items())
            if (v.is_boolean())
                m_answers[k] = v.get<bool>();
    } catch (const std::exception& e) {
        Log::error("Failed to read '" + m_file + "': " + e.what() + ". Forgetting remembered permission answers.");
    }
}

bool DesktopPermissions::isGranted(const std::string& permission)
{
    // Looks for an entry, not for a true value, so a remembered refusal outranks a configured
    // grant.
    if (auto it = m_answers.find(permission); it != m_answers.end())
        return it->second;
    return m_configured.count(permission) > 0;
}

void DesktopPermissions::request(const std::string& permission)
{
    ++m_requests;
    bool answer = m_grantOnRequest;
    Log::info("Permission requested: " + permission + (answer ? " (will be granted)" : " (will be denied)"));
    std::weak_ptr<bool> alive = m_alive;
    // Until the task runs, isGranted keeps giving the old answer. The weak token guards the
    // captured this, as the object may be gone by then.
    MainThread::post([this, alive, permission, answer] {
        if (alive.expired())
            return;
        m_answers[permission] = answer;
        remember();
    });
}

void DesktopPermissions::remember()
{
    if (m_file.empty())
        return;
    nlohmann::json j = nlohmann::json::object();
    for (auto& [k, v] : m_answers)
        j[k] = v;
    std::string error;
    // The answer stays in m_answers even when writing fails, and the next request writes the whole
    // map again.
    if (!AtomicFile::write(m_file, j.dump(1), &error))
        Log::error("Failed to remember permission answers: " + error);
}

} // namespace nacre
