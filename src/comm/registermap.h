#pragma once

#include "core/model.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace veska {

enum class RegisterType { Word16, Int32, Float32 };

// "16_word", "32_int", "32_float"
QString registerTypeText(RegisterType type);

struct RegisterEntry {
    QString key;
    int address;       // holding register, counted from 0
    bool read;         // decoded by a read cycle; changes at run time
    bool isSigned;     // 16-bit two's complement
    int scale;         // integer divisor
    RegisterType type;

    int width() const { return type == RegisterType::Word16 ? 1 : 2; }
};

// The register map of one model. The program's table of each model is the
// pattern every record copies (RecordRegisterMaps); the copies' read flags
// are each record's own.
class RegisterMap {
public:
    RegisterMap(Model model, int blockSize, std::vector<RegisterEntry> entries);

    const QString &model() const { return model_; }   // "TX-7RX Arvo" or "TX4-Arvo"
    Model kind() const { return kind_; }
    bool isModelB() const { return kind_ == Model::B; }
    int blockSize() const { return blockSize_; }       // registers fetched by one read cycle

    const std::vector<RegisterEntry> &entries() const { return entries_; } // table order
    const RegisterEntry *find(const QString &key) const;
    bool contains(const QString &key) const { return find(key) != nullptr; }

    // Read flags are changed on the GUI thread while the poll worker is idle.
    bool setRead(const QString &key, bool read);
    bool isRead(const QString &key) const;
    // Back to the flags the program starts with.
    void restoreInitialReadFlags();

private:
    Model kind_;
    QString model_;
    int blockSize_;
    std::vector<RegisterEntry> entries_;
    std::vector<bool> initialRead_;
    QHash<QString, std::size_t> index_;
};

// The tables of one record: a copy of a model's table made when first asked
// for and kept while the record lives (a worker may still hold the other
// model's), so read flags set for one record leave every other record's alone.
class RecordRegisterMaps {
public:
    RegisterMap &forModel(Model model);

private:
    std::array<std::unique_ptr<RegisterMap>, 2> maps_;
};

RegisterMap &TX7RegisterDictionary();
RegisterMap &TX4RegisterDictionary();
RegisterMap &registerMapFor(Model model);

// "TX-7RX Arvo" or "TX4-Arvo", as files and screens show it.
const QString &modelText(Model model);
// The model a text names exactly; none for any other text.
std::optional<Model> modelFromText(const QString &text);
// The model a record's name stands for: a name containing "TX4-Arvo" is model B.
Model modelForName(const QString &name);
// The model a unit's model register names: "9002" without a "3" is model B.
Model modelForCode(const QString &modelCode);
// The baud rates a unit can be set to, as the choice lists show them.
const QStringList &baudrateList();

bool nameIsModelB(const QString &name);
RegisterMap &registerMapForName(const QString &name);

extern const QString kModelA; // "TX-7RX Arvo"
extern const QString kModelB; // "TX4-Arvo"

} // namespace veska
