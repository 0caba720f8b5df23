/*
 * Reads the documents, provider, address and parameter state from step 1's widget; once that
 * widget is destroyed, these give an empty list, null, null and 1.
 */
#include "Step1Source.h"

#include "CloudWidget.h"
#include "QvrUIFileList.h"

QList<QvrUIFile*> Step1Source::documents() const
{
    return m_step1 ? m_step1->m_file_list->get_uifiles() : QList<QvrUIFile*>();
}

Servicer* Step1Source::servicer() const
{
    return m_step1 ? m_step1->m_file_list->m_servicer : nullptr;
}

const Address* Step1Source::address() const
{
    return m_step1 ? m_step1->current_address() : nullptr;
}

int Step1Source::documents_state() const
{
    return m_step1 ? m_step1->m_file_list->is_param_ok() : 1;
}
