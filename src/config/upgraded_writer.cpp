/*
 * Produces the new configuration text in one pass: the settings, then the items, then the notes.
 * The table kSettings decides which setting goes on which line, and oldValue() turns a row's value
 * number into the string held in LegacyConfig. The change list reads the same table, oldValue()
 * and the size of kNotesBlock, so an edit to any of them also changes what the operator is told.
 * Nothing is kept between calls, and values are neither parsed nor quoted again here.
 */
#include "config/upgraded_writer.h"

// Two entries are each built from two adjacent literals with no comma between them, and each is
// one line of the file. An entry too many does not compile, but one too few would leave an empty
// view at the end, written as a blank line.
const std::array<std::string_view, 43> kNotesBlock = {
    ";-- Last Changed on  <date here>   DO NOT REMOVE THIS LINE -----------------",
    "Line 1:  Name of BBS",
    "Line 2:  Setting carried over unchanged from v1.2",
    "Line 3:  Setting carried over unchanged from v1.2",
    "Line 4:  Setting carried over unchanged from v1.2",
    "Line 5:  Title that appears above items on purchase list shown to caller",
    "Line 6:  Conference welcome/reciept messages will be generated in",
    "Line 7:  Sysop Notification (enter NONE, BELL, NOTIFY, or FULL here)",
    "Line 8:  Accept Savings Accounts? (enter NOSAVINGS or YESSAVINGS here)",
    "Line 9:  Use built in Accounting? (enter YESACCOUNTING or NOACCOUNTING here)",
    "Line 10: Credit Cards to Accept (see below)",
    "Line 11: Time to add to uses online time when entering door",
    "Line 12: Use Advanced Checking on Credit Card Numbers (Y or N)",
    "Line 13: Sales Tax to apply to Charges (0 if none)",
    "Line 14: Level, Cost, Days to add, $ to Add, Auto Upg, Taxable, Short Desc, SecLevel#1, "
    "SecLevel#2, Acc#",
    "              ^--------^--------^----------^-----------^---------------^---------------^------"
    "-^",
    "                                     |",
    "                                     |  (expanded explaination)",
    "                                     v",
    "Sec Level  : This is the *exact* level name as defined in MAKEWILD",
    "Level Cost : Do not include the decimal (eg: $25 will be 2500)",
    "Days to add: Number of days to add to the expiration date of the member",
    "$ to add   : $ amt to put in the users 'Acct balance' field in Wildcat",
    "Auto Upgrad: Should TQ automatically upgrade user to this level",
    "Taxable    : Should Sales Tax be applied to this purchase?",
    "Short Desc : 65 characters desc will be displayed to the user online",
    "SecLevl #1 : Security level name assigned to Secondary Level #1",
    "SecLevl #2 : Security level name assigned to Secondary Level #2",
    "Account #  : Income Account #",
    "",
    "...There can be up to 14 Subscription levels defined, starting on Line 14)",
    "   The Security level must be the same name you defined in MAKEWILD if you",
    "   want tollvane to automatically upgrade the user sucessfully.",
    "",
    "Charge Method Codes (Line #10)",
    "===================",
    "Line #10 basically tells Tollvane what credit cards to accept. It",
    "also indicates if QUOR or Remitora! is available as a subscription",
    "method.  Following are the codes:",
    "A - American Express        E - JCB",
    "B - MasterCard              F - QUOR",
    "C - Visa                    G - Diner",
    "D - Discover",
};

namespace {

// Each file's settings come once each and in its order, the new file's all of its lines.
constexpr bool inTheOrderOfBothFiles() {
  // Each counter moves only on rows that touch its file. After carried(5, 6) they stand at 5 and
  // 6; the four dropped rows take lastOld to 9 while lastNew stays at 6, so added(7, ...) is the
  // next that fits.
  std::size_t lastOld = 0;
  std::size_t lastNew = 0;
  for (const SettingRow& row : kSettings) {
    if (row.oldValue == 0 && row.newLine == 0) return false;
    if (row.oldValue != 0 && row.oldValue != ++lastOld) return false;
    if (row.newLine != 0 && row.newLine != ++lastNew) return false;
    // An added row must bring its text, and a row with an old value must have none.
    if ((row.oldValue == 0) == row.fixed.empty()) return false;
  }
  return lastOld == kLegacyValues && lastNew == kNewSettingLines;
}
static_assert(inTheOrderOfBothFiles());

}  // namespace

std::string_view oldValue(const LegacyConfig& config, std::size_t number) {
  // The position in this array is the value's number less one: conference is value 5, and the
  // retired numbers are 6 to 9.
  const std::string* const values[] = {
      &config.bbsName,           &config.carried2,          &config.carried3,
      &config.carried4,          &config.conference,        &config.retiredNumbers[0],
      &config.retiredNumbers[1], &config.retiredNumbers[2], &config.retiredNumbers[3],
      &config.creditCards,       &config.timeToAdd,         &config.advancedChecking,
      &config.salesTax,
  };
  // Catches a missing or extra entry, but not two that are swapped.
  static_assert(std::size(values) == kLegacyValues);
  // Number 0 would wrap round and index far outside the array. The view returned points into
  // `config`, which must outlive it.
  return *values[number - 1];
}

void writeUpgradedLines(const LegacyConfig& config, LineWriter& out) {
  for (const SettingRow& row : kSettings) {
    if (row.newLine == 0) continue;  // dropped
    // Chosen by the value's number, not by whether it is empty: an empty carried value still takes
    // its line, or every later setting would move up one.
    out.line(row.oldValue != 0 ? oldValue(config, row.oldValue) : row.fixed);
  }
  for (std::string_view item : config.items) out.line(item, kItemExtension);
  for (std::string_view note : kNotesBlock) out.line(note);
}
