#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

namespace torva {

enum class Model { A, B };

enum class RegType { Word, Int32, Float32 };

// One named register of the unit's map: the simulator's own table, kept apart
// from the application's so that an address wrong on one side shows up.
struct RegisterDef {
    std::string_view key;
    int address;
    RegType type;
    bool isSigned;
    int scale;      // model A words: engineering value = word / scale
    bool writable;  // a master may write it with function 16
};

struct ModelInfo {
    Model model;
    std::string_view letter;
    std::string_view name;
    std::uint16_t sensorModelCode;
    int blockSize;
    const std::vector<RegisterDef> &registers;
};

const ModelInfo &modelInfo(Model model);
const RegisterDef *findRegister(Model model, std::string_view key);
// The register whose words include address (the start or the second word).
const RegisterDef *registerAt(Model model, int address);

inline int wordCount(RegType type) { return type == RegType::Word ? 1 : 2; }

} // namespace torva
