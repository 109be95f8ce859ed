#include "systemregistry.h"

#include <QWidget>

namespace veska {

SystemRegistry::~SystemRegistry()
{
    for (auto &record : arrayOfInstruments)
        record->commThread->wait();
    // Each station refers to its record: they go first.
    stations_.clear();
    retiredStations_.clear();
}

int SystemRegistry::add(std::unique_ptr<TORVA> record, QWidget *page)
{
    instrumentList.append(record->name);
    serialNoList.append(record->serialNo);
    auto station = std::make_unique<Station>(*record);
    station->setRefreshState(refreshState_);
    stations_.push_back(std::move(station));
    arrayOfInstruments.push_back(std::move(record));
    arrayOfInstPages.append(page);
    numberOfInstruments += 1;
    const int index = numberOfInstruments - 1;
    emit added(index);
    return index;
}

void SystemRegistry::setPage(int index, QWidget *page)
{
    if (index >= 0 && index < arrayOfInstPages.size())
        arrayOfInstPages[index] = page;
}

void SystemRegistry::remove(int index)
{
    if (index < 0 || std::size_t(index) >= arrayOfInstruments.size())
        return;
    std::unique_ptr<TORVA> record = std::move(arrayOfInstruments[std::size_t(index)]);
    arrayOfInstruments.erase(arrayOfInstruments.begin() + index);
    std::unique_ptr<Station> station = std::move(stations_[std::size_t(index)]);
    stations_.erase(stations_.begin() + index);
    station->retire();
    // Kept, like its record, for what the event loop may still deliver to it.
    retiredStations_.push_back(std::move(station));
    record->commThread->disconnect();
    record->updateFirmwareThread->disconnect();
    retiredRecords_.push_back(std::move(record));
    instrumentList.removeAt(index);
    serialNoList.removeAt(index);
    QWidget *page = index < arrayOfInstPages.size() ? arrayOfInstPages.takeAt(index) : nullptr;
    numberOfInstruments -= 1;
    emit removed(index, page);
    if (page)
        page->deleteLater();
}

void SystemRegistry::clear()
{
    instrumentList.clear();
    serialNoList.clear();
    stations_.clear();
    arrayOfInstruments.clear();
    qDeleteAll(arrayOfInstPages);
    arrayOfInstPages.clear();
    numberOfInstruments = 0;
}

Station *SystemRegistry::stationOf(const TORVA *record) const
{
    const int at = indexOf(record);
    return at < 0 ? nullptr : stations_[std::size_t(at)].get();
}

void SystemRegistry::setRefreshState(RefreshState *state)
{
    refreshState_ = state;
    for (auto &station : stations_)
        station->setRefreshState(state);
}

int SystemRegistry::indexOf(const TORVA *record) const
{
    for (std::size_t i = 0; i < arrayOfInstruments.size(); ++i)
        if (arrayOfInstruments[i].get() == record)
            return int(i);
    return -1;
}

} // namespace veska
