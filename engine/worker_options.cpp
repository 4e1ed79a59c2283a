/*
 * Hands out std::cout by reference, so nobody owns or closes it.
 */
#include "worker_options.h"

#include <iostream>

std::ostream &standard_notices()
{
    return std::cout;
}
