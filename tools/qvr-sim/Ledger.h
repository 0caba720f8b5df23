#pragma once
// What the simulated service remembers across its restarts: each part of it hands over its
// state as JSON, and the whole is written to one file in the output folder whenever it changed
// (temporary file, fsync, rename), so a killed simulator loses at most an answer never sent.
#include <json/json.h>

#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

class Ledger {
public:
    static constexpr const char* kFileName = "ledger.json";
    using Save = std::function<Json::Value()>;
    using Restore = std::function<void(const Json::Value&)>;

    explicit Ledger(std::filesystem::path dir);

    // A part under its name; register every part before load().
    void add(std::string name, Save save, Restore restore);
    const std::filesystem::path& file() const { return m_file; }

    // Hands each part its section of the file. A missing file is a new ledger (found false);
    // a damaged one is refused with a message and left as it is.
    bool load(bool& found, std::string& error);
    // Sets a ledger there aside (as ledger.json.old) so the next save starts a new one.
    bool setAside(std::string& error);
    // Writes the parts when they changed since the last write; false with a message.
    bool save(std::string& error);

private:
    struct Part {
        std::string name;
        Save save;
        Restore restore;
    };
    bool write(const std::string& text, std::string& error);

    std::filesystem::path m_file;
    std::mutex m_mutex;
    std::vector<Part> m_parts;
    std::string m_written;
};
