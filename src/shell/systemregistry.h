#pragma once

#include "instrument/torva.h"
#include "station/station.h"

#include <QList>
#include <QObject>
#include <QStringList>

#include <memory>
#include <vector>

class QWidget;

namespace veska {

// The registered systems: each record with its instrument page, name and
// serial number, in the same order in every list. It alone adds and removes
// a system, and tells the screens by its signals.
class SystemRegistry : public QObject {
    Q_OBJECT
public:
    SystemRegistry() = default;
    ~SystemRegistry() override;

    QStringList instrumentList;
    QStringList serialNoList;
    int numberOfInstruments = 0;
    std::vector<std::unique_ptr<TORVA>> arrayOfInstruments;
    QList<QWidget *> arrayOfInstPages;

    // Appends a record (owned here) and its page (owned by the screen that
    // shows it, or by the registry's clear; null until it exists) under the
    // record's name and serial number.
    int add(std::unique_ptr<TORVA> record, QWidget *page);
    // The page of a record added without one.
    void setPage(int index, QWidget *page);
    // Takes a system away. The record is retired, not destroyed: a report of
    // its poll worker may still be queued for a slot that holds it, so its
    // workers are disconnected and it is kept until the registry goes. The
    // page is handed to the removed signal's receivers and deleted later.
    void remove(int index);
    // Every system, for a list that could not be read whole.
    void clear();

    // The station of each system, in the same order; null for one not registered.
    Station *stationOf(const TORVA *record) const;
    Station *firstStation() const { return stations_.empty() ? nullptr : stations_.front().get(); }
    const std::vector<std::unique_ptr<Station>> &stations() const { return stations_; }
    // The shared state every station (those there and those to come) reads and writes.
    void setRefreshState(RefreshState *state);

    TORVA *first() const { return arrayOfInstruments.empty() ? nullptr : arrayOfInstruments.front().get(); }
    QWidget *firstPage() const { return arrayOfInstPages.isEmpty() ? nullptr : arrayOfInstPages.front(); }
    // Position of a record, -1 when it is not registered.
    int indexOf(const TORVA *record) const;

signals:
    void added(int index);
    // page: the removed system's page, still alive until the event loop runs.
    void removed(int index, QWidget *page);

private:
    std::vector<std::unique_ptr<Station>> stations_;
    RefreshState *refreshState_ = nullptr;
    std::vector<std::unique_ptr<TORVA>> retiredRecords_;
    std::vector<std::unique_ptr<Station>> retiredStations_;
};

} // namespace veska
