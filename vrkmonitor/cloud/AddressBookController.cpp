/*
 * Keeps the listed addresses, the default row and the current address in step with the server's
 * replies. The window passes each reply to added, modified or removed, then passes the reloaded
 * list to listArrived. After an add, m_matchAdded makes the next list look the new address up by
 * its fields, because the id it should take comes only from that list.
 */
#include "AddressBookController.h"

AddressBookController::AddressBookController(AddressApi api, AddressInfo current)
    : m_api(std::move(api)), m_current(std::move(current))
{
}

bool AddressBookController::listArrived(const std::optional<std::vector<AddressInfo>>& addresses)
{
    if (!addresses) return false;
    m_addresses = *addresses;
    m_defaultRow = -1;
    // Captured before any default is picked, because the choice below may fill m_current.
    const bool noCurrent = m_current.strMobile.empty();
    // The loop stops at the first address marked as default.
    for (size_t i = 0; i < m_addresses.size() && m_defaultRow < 0; ++i)
        if (m_addresses[i].nDefault == 1) m_defaultRow = static_cast<int>(i);
    if (m_defaultRow < 0 && !m_addresses.empty()) {
        m_defaultRow = 0;
        // Only the local copy is marked; nothing is sent to the server.
        m_addresses[0].nDefault = 1;
    }
    if (noCurrent && m_defaultRow >= 0) m_current = m_addresses[m_defaultRow];

    if (m_matchAdded) {
        m_matchAdded = false;
        m_current.nAddressId = 0;
        // The loop does not break, so the last matching address wins. With no match, the id stays
        // 0.
        for (const AddressInfo& a : m_addresses)
            if (a.strName == m_current.strName && a.strMobile == m_current.strMobile && a.strAddress == m_current.strAddress)
                m_current.nAddressId = a.nAddressId;
    }
    const int row = currentRow();
    // When the id is not listed, the current address keeps its own values.
    if (row >= 0) m_current = m_addresses[row];
    return true;
}

int AddressBookController::currentRow() const
{
    for (size_t i = 0; i < m_addresses.size(); ++i)
        if (m_addresses[i].nAddressId == m_current.nAddressId) return static_cast<int>(i);
    return -1;
}

bool AddressBookController::pickRow(int row)
{
    if (!validRow(row)) return false;
    m_current = m_addresses[row];
    return true;
}

void AddressBookController::added(const AddressInfo& entered, const AddressResult& result)
{
    if (!result.ok) return;
    m_current = entered;
    m_current.strDisplay = AddressApi::displayText(entered);
    m_matchAdded = true;
}

void AddressBookController::modified(const AddressInfo& edited, const AddressResult& result)
{
    if (!result.ok) return;
    m_current = edited;
    m_current.strDisplay = AddressApi::displayText(edited);
}

void AddressBookController::removed(const AddressInfo& address, const AddressResult& result)
{
    // Only deleting the current address clears it. The cleared address has an empty strMobile, so
    // the next listArrived makes the default current.
    if (result.ok && address.nAddressId == m_current.nAddressId) m_current = AddressInfo{};
}
