#include "http_download.h"
