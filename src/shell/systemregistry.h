#pragma once

#include "instrument/torva.h"
#include "station/station.h"

#include <QList>
#include <QObject>
#include <QStringList>

#include <functional>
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

    // The registered systems, changed only by add, setPage, remove and clear.
    const QStringList &instrumentList() const { return instrumentList_; }
    const QStringList &serialNoList() const { return serialNoList_; }
    int numberOfInstruments() const { return numberOfInstruments_; }
    const std::vector<std::unique_ptr<TORVA>> &arrayOfInstruments() const { return arrayOfInstruments_; }
    const QList<QWidget *> &arrayOfInstPages() const { return arrayOfInstPages_; }

    // Appends a record (owned here) and its page (owned by the screen that
    // shows it, or by the registry's clear; null until it exists) under the
    // record's name and serial number.
    int add(std::unique_ptr<TORVA> record, QWidget *page);
    // The page of a record added without one.
    void setPage(int index, QWidget *page);
    // How a system's page is made when it is first needed: a page costs
    // megabytes of widgets, and the user may never open it.
    void setPageMaker(std::function<QWidget *(TORVA &record)> make) { makePage_ = std::move(make); }
    // The page of the system at index, made now (and told by pageBuilt) if
    // it does not exist yet; null for an index out of range or no maker.
    QWidget *page(int index);
    // The page of the system at index if it exists, never made here.
    QWidget *builtPage(int index) const { return arrayOfInstPages_.value(index); }
    // Takes a system away. The record is retired, not destroyed: a report of
    // its poll worker may still be queued for a slot that holds it, so its
    // workers are disconnected and it is kept until the registry goes. The
    // page is handed to the removed signal's receivers and deleted later.
    void remove(int index);
    // Every system, for a list that could not be read whole.
    void clear();
    // The systems saved in the preferences, at start: each record reads its
    // settings file, gets its page from makePage and, once added, is handed
    // to whenAdded with its page and position. Lists of unequal length, or
    // one record that cannot be read, discard the whole list: false, the
    // reason in the error log.
    using PageMaker = std::function<QWidget *(TORVA &record)>;
    using AddedHook = std::function<void(TORVA &record, QWidget *page, int index)>;
    bool loadSaved(QStringList names, QStringList serials, const QString &programDirectory, ErrorLog &log,
                   const PageMaker &makePage, const AddedHook &whenAdded);

    // The station of each system, in the same order; null for one not registered.
    Station *stationOf(const TORVA *record) const;
    Station *firstStation() const { return stations_.empty() ? nullptr : stations_.front().get(); }
    const std::vector<std::unique_ptr<Station>> &stations() const { return stations_; }
    // The shared state every station (those there and those to come) reads and writes.
    void setRefreshState(RefreshState *state);

    TORVA *first() const { return arrayOfInstruments_.empty() ? nullptr : arrayOfInstruments_.front().get(); }
    // The first system's page, made now if it does not exist yet.
    QWidget *firstPage() { return page(0); }
    // Position of a record, -1 when it is not registered.
    int indexOf(const TORVA *record) const;

signals:
    void added(int index);
    // page: the removed system's page, still alive until the event loop runs.
    void removed(int index, QWidget *page);
    // The page of the system at index was made; it is in the lists already.
    void pageBuilt(int index, QWidget *page);

private:
    QStringList instrumentList_;
    QStringList serialNoList_;
    int numberOfInstruments_ = 0;
    std::vector<std::unique_ptr<TORVA>> arrayOfInstruments_;
    QList<QWidget *> arrayOfInstPages_;
    std::vector<std::unique_ptr<Station>> stations_;
    RefreshState *refreshState_ = nullptr;
    std::function<QWidget *(TORVA &record)> makePage_;
    std::vector<std::unique_ptr<TORVA>> retiredRecords_;
    std::vector<std::unique_ptr<Station>> retiredStations_;
};

} // namespace veska
