/*
 * Hands out the one function-local mutex that every WriteTurn in the process locks.
 */
#include "WriteTurn.h"

std::mutex& WriteTurn::turn()
{
    static std::mutex shared;
    return shared;
}
