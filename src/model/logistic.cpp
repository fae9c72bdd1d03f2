// SPDX-License-Identifier: BSD-3-Clause
// logistic.cpp - the integer stretch and squash tables, built at compile
// time.
#include "model/logistic.h"

namespace l3model {

constinit const LogisticTables logistic_tables = build_logistic_tables();

}  // namespace l3model
