#pragma once
// Small routines shared by the online-declaration code: the login test
// every server operation runs first, tax-id and text helpers.

#include <string>
#include <string_view>

#include "rtl/DateUtils.h"

namespace rtl {
class TStrings;
}

namespace platform {
class XmlDocument;
class XmlNode;
}

namespace tax {

class TDBBase;
class INetCall;

// Online declaration is possible by the network options (switched on, the
// declaration server and password set) and, unless told to ignore it, the
// current taxpayer's id is known. The global object's question, answered
// here where the options are declared.
bool IsOnline(bool ignoreTaxpayer = false);
// Requests are never signed by a certificate authority in this system.
constexpr bool UseCASign() { return false; }

// 1 when online declaration is not possible by the options, without any
// traffic; otherwise the network-call object's login with the stored
// password: 0 success, 1 network failure, 2 refused, 3 other error. The
// login runs on `call`, or on the global object's when none is given.
int LoginTest(const std::string& taxpayerId, INetCall* call = nullptr);
int LoginTestCurrent();
// The user's text for codes 1 and 2; any other code leaves `text` as it is.
std::string LoginErrorText(int code, std::string text = {});

// A declaration of that id waiting for a result query (status 2).
bool IsDeclareWaiting(TDBBase& db, const std::string& declareId);
// The same question; also true when the query fails.
bool HasWaitingDeclare(TDBBase& db, const std::string& declareId);

// Tax ids are stored as type "@@" name.
std::string GetSzIdHead(std::string_view taxId);
std::string GetSzIdSuffix(std::string_view taxId);
// The pieces between separators; a non-empty rest after the last is added.
void SplitText(std::string_view text, std::string_view separator, rtl::TStrings& list);
// Kind 10 "yyyy-m-d", else "yyyy-m-d hh:nn:ss".
std::string FormatDbDateTime(int kind, rtl::TDateTime value);
bool IsYearMonth(std::string_view text);
std::string JoinUnderscore(std::string_view a, std::string_view b);
std::string KeyWithTaxpayer(std::string_view a);
// A server's GBK XML reply (declared or not) loaded into doc; raises the
// parser's error.
void LoadReplyXml(platform::XmlDocument& doc, std::string text);
// Its document element; null when the text cannot be read.
platform::XmlNode ReplyRoot(platform::XmlDocument& doc, const std::string& text);

}  // namespace tax
