/*
 * Declares the list model QML reads tickets through: roles name the fields of a TicketListEntry,
 * and the model owns the rows. The owner fills it from C++ with setEntries, and QML can only read
 * it.
 */
#pragma once

#include "screens/support/tickets/TicketRecords.h"

#include <QAbstractListModel>
#include <QQmlEngine>

namespace tamsel {

// The ticket list's rows, in the panel's order.
class TicketListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by TicketListState")
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role {
        // Starts past Qt::UserRole, clear of the roles Qt reserves for itself.
        TicketIdRole = Qt::UserRole + 1,
        SubjectRole,
        PreviewRole,  // "" for none
        ClosedRole,
        NewReplyRole,  // only shown on an open ticket
        TimeTextRole,
    };

    explicit TicketListModel(QObject *parent = nullptr) : QAbstractListModel(parent) {}

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(m_entries.size()); }
    // Refers to the model's own list, so the next setEntries changes what a held reference shows.
    const QList<TicketListEntry> &entries() const { return m_entries; }
    void setEntries(QList<TicketListEntry> entries);

signals:
    void countChanged();

private:
    QList<TicketListEntry> m_entries;
};

}  // namespace tamsel
