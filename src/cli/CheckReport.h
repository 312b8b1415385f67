#pragma once

#include <QString>

class ShopCheck;

// The shop database's check for the user (text, one line per finding, then the orphaned rows
// by table, then the statements recommended to whoever keeps the database) and for programs
// (JSON).
namespace CheckReport {

QString Text(const ShopCheck& check);
QString Json(const ShopCheck& check);

} // namespace CheckReport
