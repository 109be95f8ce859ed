#pragma once

namespace veska {

// Blocks of 128 KiB and more (images, a day's samples, file reads) come
// from the system and go back to it when freed. glibc otherwise raises its
// threshold after the first large block is freed, and later ones stay in
// the heap as free space the process keeps. No effect elsewhere.
void returnLargeBlocksToTheSystem();

} // namespace veska
