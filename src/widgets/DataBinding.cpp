/*
 * Wires data-bound controls to a dataset. A DataSource holds the current Query, and each FieldLink
 * follows one source and relays that query's dataChanged, stateChanged and updateRecord signals.
 * BoundControl turns those signals into Reset() and UpdateRecord() calls on its widget. Changing
 * the source or its dataset rebinds the link and emits both signals, so controls reload at once.
 */
#include "DataBinding.h"

#include "app/common/ErrorReport.h"

// ---- DataSource ----------------------------------------------------------------------------

void DataSource::SetDataSet(Query* dataSet)
{
    // The same dataset emits nothing, so links are not rebound needlessly.
    if (m_dataSet == dataSet)
        return;
    m_dataSet = dataSet;
    emit dataSetChanged();
}

// ---- FieldLink -----------------------------------------------------------------------------

void FieldLink::setDataSource(DataSource* source)
{
    if (m_source == source)
        return;
    // Cuts the old source off so its later dataset changes no longer rebind this link.
    if (m_source)
        disconnect(m_source, nullptr, this, nullptr);
    m_source = source;
    if (m_source)
        connect(m_source, &DataSource::dataSetChanged, this, &FieldLink::rebind);
    rebind();
}

void FieldLink::setFieldName(const QString& name)
{
    m_fieldName = name;
    emit dataChanged();
    emit stateChanged();
}

void FieldLink::rebind()
{
    // Connections to the previous query go first; without this, a swap would leave the link
    // answering both queries.
    for (const auto& c : std::as_const(m_connections))
        disconnect(c);
    m_connections.clear();
    m_boundTo = dataSet();
    if (m_boundTo) {
        m_connections << connect(m_boundTo, &Query::dataChanged, this, &FieldLink::dataChanged)
                      << connect(m_boundTo, &Query::stateChanged, this, &FieldLink::stateChanged)
                      << connect(m_boundTo, &Query::updateRecord, this, &FieldLink::updateRecord);
    }
    emit dataChanged();
    emit stateChanged();
}

Query* FieldLink::dataSet() const
{
    return m_source ? m_source->DataSet() : nullptr;
}

Field* FieldLink::field() const
{
    Query* set = dataSet();
    if (!set || !set->Active() || m_fieldName.isEmpty())
        return nullptr;
    return set->FindField(m_fieldName);
}

bool FieldLink::canModify() const
{
    const Field* f = field();
    // An empty dataset has no row to write to unless a new one is being inserted.
    return f && !f->ReadOnly() && (!dataSet()->IsEmpty() || dataSet()->state() == Query::State::Insert);
}

BoundControl::BoundControl(QObject* control) : m_link(new FieldLink(control))
{
    // Both run once the control is whole: the link signals only after it has been bound.
    QObject::connect(m_link, &FieldLink::dataChanged, control, [this] { Reset(); });
    QObject::connect(m_link, &FieldLink::updateRecord, control, [this] { updateRecordReported(); });
}

void BoundControl::updateRecordReported()
{
    guarded([this] { UpdateRecord(); });
}

void FieldLink::write(const QString& text)
{
    Field* f = field();
    if (!f)
        return;
    Query* set = dataSet();
    // Edit is started only from Browse; in Insert or Edit, the value goes straight into the
    // current row.
    if (set->state() == Query::State::Browse)
        set->Edit();
    f->SetAsString(text);
}
