#pragma once

#include <QString>

class DaySessions;

// The day's sessions for the user (text) and for programs (JSON). A session without a closing
// time is marked open ("aberta").
namespace DayReport {

QString Text(const DaySessions& day);
QString Json(const DaySessions& day);

// "2024-05-10 07:58:00.0000" as "2024-05-10T07:58:00.0000".
QString JsonTime(const QString& serverText);
// "2024-05-10 07:58:00.0000" as "10/05/2024 07:58:00" (with the fraction when not zero).
QString UserTime(const QString& serverText);

} // namespace DayReport
