#pragma once
// The logic of the settings page: which run mode entry shows what, the checks of OK, the
// service's confirmation of a merchant or enterprise mode, and the save into the setting
// store. The page (SettingDialog) shows the state and runs the confirmation off the GUI thread.
#include <array>
#include <string>

class SettingController {
public:
    struct Entry {
        const char* text;
        unsigned runMode;     // stored run_mode
        const char* idName;  // "商家ID"; "" when the ID rows are hidden
        const char* hint;
        const char* emptyIdError;
        const char* confirmMode;  // run_mode sent for confirmation; "" for none
    };
    static const std::array<Entry, 3> kEntries;

    struct Deps {
        std::string baseUrl;          // the API server
        std::string bypassMobile;     // accepted without confirmation for the merchant entry; "" for none
        std::string afterSalesPhone;  // shown under the ID; "" for none
        static Deps fromApp();
    };

    // What the page shows and OK saves.
    struct Values {
        int entry = 0;
        std::string id;
        std::string phone;
        bool logRemote = false;
        bool producePrint = false;
    };

    // The outcome of OK's checks: an error to show, else whether the service must confirm.
    struct Check {
        std::string error;
        bool confirm = false;
    };

    explicit SettingController(Deps deps) : m_deps(std::move(deps)) {}

    // The stored settings: the entry of run_mode, agency_id in decimal (empty when none), the
    // contact phone last confirmed (digits; empty when none), the switches.
    Values load() const;
    // The text under the ID for an entry, with the after-sales number as its second line.
    std::string hintFor(int entry) const;

    Check check(const Values& values) const;
    // Blocking, thread-safe: the service confirmed the entry's run mode with this ID and mobile.
    bool confirm(const Values& values) const;
    // Reopens the store read-write and saves. A changed run mode clears the saved logins. The
    // basic entry keeps the stored agency_id and contact phone. False when the settings did not reach the disk.
    bool save(const Values& values) const;

private:
    Deps m_deps;
};
