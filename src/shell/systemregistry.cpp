#include "systemregistry.h"

#include "core/errors.h"
#include "core/preferences.h"

#include <QWidget>

namespace veska {

SystemRegistry::~SystemRegistry()
{
    for (auto &record : arrayOfInstruments_)
        record->commThread->wait();
    // Each station refers to its record: they go first.
    stations_.clear();
    retiredStations_.clear();
}

int SystemRegistry::add(std::unique_ptr<TORVA> record, QWidget *page)
{
    instrumentList_.append(record->name);
    serialNoList_.append(record->serialNo);
    auto station = std::make_unique<Station>(*record);
    station->setRefreshState(refreshState_);
    stations_.push_back(std::move(station));
    arrayOfInstruments_.push_back(std::move(record));
    arrayOfInstPages_.append(page);
    numberOfInstruments_ += 1;
    const int index = numberOfInstruments_ - 1;
    emit added(index);
    return index;
}

void SystemRegistry::setPage(int index, QWidget *page)
{
    if (index >= 0 && index < arrayOfInstPages_.size())
        arrayOfInstPages_[index] = page;
}

QWidget *SystemRegistry::page(int index)
{
    if (index < 0 || index >= arrayOfInstPages_.size() || std::size_t(index) >= arrayOfInstruments_.size())
        return nullptr;
    if (!arrayOfInstPages_[index] && makePage_) {
        QWidget *made = makePage_(*arrayOfInstruments_[std::size_t(index)]);
        arrayOfInstPages_[index] = made;
        if (made)
            emit pageBuilt(index, made);
    }
    return arrayOfInstPages_[index];
}

void SystemRegistry::remove(int index)
{
    if (index < 0 || std::size_t(index) >= arrayOfInstruments_.size())
        return;
    std::unique_ptr<TORVA> record = std::move(arrayOfInstruments_[std::size_t(index)]);
    arrayOfInstruments_.erase(arrayOfInstruments_.begin() + index);
    std::unique_ptr<Station> station = std::move(stations_[std::size_t(index)]);
    stations_.erase(stations_.begin() + index);
    station->retire();
    // Kept, like its record, for what the event loop may still deliver to it.
    retiredStations_.push_back(std::move(station));
    record->commThread->disconnect();
    record->updateFirmwareThread->disconnect();
    retiredRecords_.push_back(std::move(record));
    instrumentList_.removeAt(index);
    serialNoList_.removeAt(index);
    QWidget *page = index < arrayOfInstPages_.size() ? arrayOfInstPages_.takeAt(index) : nullptr;
    numberOfInstruments_ -= 1;
    emit removed(index, page);
    if (page)
        page->deleteLater();
}

void SystemRegistry::clear()
{
    instrumentList_.clear();
    serialNoList_.clear();
    stations_.clear();
    arrayOfInstruments_.clear();
    qDeleteAll(arrayOfInstPages_);
    arrayOfInstPages_.clear();
    numberOfInstruments_ = 0;
}

bool SystemRegistry::loadSaved(QStringList names, QStringList serials, const QString &programDirectory, ErrorLog &log,
                               const PageMaker &makePage, const AddedHook &whenAdded)
{
    if (serials.size() != names.size()) {
        log.error(errorText(SettingsError(QStringLiteral("the preferences list %1 systems and %2 serial numbers")
                                              .arg(names.size())
                                              .arg(serials.size()))));
        clear();
        return false;
    }
    // Systems beyond the window's slots would all be polled at once on one line.
    if (const QString dropped = keepSupportedSystems(names, serials); !dropped.isEmpty())
        log.error(errorText(SettingsError(dropped)));
    for (qsizetype i = 0; i < names.size(); ++i) {
        auto record = std::make_unique<TORVA>(names[i], serials[i], programDirectory);
        if (record->loadSettings()) {
            clear();
            return false;
        }
        TORVA &added = *record;
        QWidget *page = makePage(added);
        whenAdded(added, page, add(std::move(record), page));
    }
    return true;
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
    for (std::size_t i = 0; i < arrayOfInstruments_.size(); ++i)
        if (arrayOfInstruments_[i].get() == record)
            return int(i);
    return -1;
}

} // namespace veska
