#pragma once

namespace veska {

// The two models of control unit: A is "TX-7RX Arvo", B is "TX4-Arvo". Their
// texts, register maps, read-block sizes and baud rates come from the
// register map (comm/registermap.h); everything that decides by model takes
// this type.
enum class Model { A, B };

} // namespace veska
