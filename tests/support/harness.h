#pragma once
// What the end-to-end tests stand on, in one include: running the real binary
// with an exact environment, the bytes of the wire, the loopback servers it
// talks to, and the network namespace of the tests that name other hosts.

#include <gtest/gtest.h>

#include "support/isolation.h"
#include "support/nginx.h"
#include "support/process.h"
#include "support/real_proxy.h"
#include "support/script.h"
#include "support/servers.h"
