#pragma once
// The logic of the address book: the list with its default mark, the current address that the
// book hands back, and what follows an add, an edit or a delete. The window (CModifyAddrDlg)
// runs the requests off the GUI thread and reloads the list after each change.
#include <optional>
#include <string>
#include <vector>

#include "AddressApi.h"

class AddressBookController {
public:
    AddressBookController(AddressApi api, AddressInfo current);

    const AddressApi& api() const { return m_api; }

    // A failed request (nullopt) keeps the list as it was; false then. Otherwise the first
    // default address is marked (the first address when none is), it becomes current when there
    // is no current address yet, and the current address takes the listed values of its id.
    bool listArrived(const std::optional<std::vector<AddressInfo>>& addresses);

    const std::vector<AddressInfo>& addresses() const { return m_addresses; }
    int defaultRow() const { return m_defaultRow; }
    // The row of the current address's id; -1 when it is not listed.
    int currentRow() const;
    const AddressInfo& current() const { return m_current; }
    bool validRow(int row) const { return row >= 0 && row < static_cast<int>(m_addresses.size()); }
    // A valid row becomes the current address.
    bool pickRow(int row);

    // What the server answered to a change. Failures change nothing here; the window shows the
    // message. A new address becomes current and takes the id of the last listed address with
    // its name, mobile and street at the next list; an edited one is current with its new values;
    // a deleted current address leaves none, so the next list picks the default.
    void added(const AddressInfo& entered, const AddressResult& result);
    void modified(const AddressInfo& edited, const AddressResult& result);
    void removed(const AddressInfo& address, const AddressResult& result);

private:
    AddressApi m_api;
    std::vector<AddressInfo> m_addresses;
    AddressInfo m_current;
    int m_defaultRow = -1;
    bool m_matchAdded = false;
};
