# cmake -DFROM=<staged program directory> -DTO=<dir> -P stage.cmake
# Copies the installed data files of a program directory into <dir>.
if(NOT FROM OR NOT TO)
  message(FATAL_ERROR "stage.cmake: FROM and TO are required")
endif()
file(MAKE_DIRECTORY ${TO}/Style ${TO}/Images ${TO}/Settings ${TO}/Data)
file(COPY ${FROM}/Style/ DESTINATION ${TO}/Style)
file(COPY ${FROM}/Images/ DESTINATION ${TO}/Images)
file(COPY ${FROM}/Settings/default.txt DESTINATION ${TO}/Settings)
