#pragma once
// A one-line edit for numbers (years, months, days, port numbers). It refuses
// keystrokes, pastes and text assignments that would make its text an
// invalid number, puts the last valid text back when a deletion makes it
// invalid, keeps its value within MinValue..MaxValue and checks the entry
// when the focus leaves it.

#include <QLineEdit>

#include <functional>
#include <limits>
#include <string>

namespace tax {

class TNumEdit : public QLineEdit {
 public:
  explicit TNumEdit(QWidget* parent = nullptr);

  // The value of the text; 0 when it does not convert.
  double DataValue() const;
  void SetDataValue(double value);
  int Precision() const { return FPrecision; }
  void SetPrecision(int digits) { FPrecision = digits; }
  bool IntOnly() const { return FIntOnly; }
  void SetIntOnly(bool value);
  bool PositiveOnly() const { return FPositiveOnly; }
  void SetPositiveOnly(bool value);
  bool LeadByZero() const { return FLeadByZero; }
  void SetLeadByZero(bool value) { FLeadByZero = value; }
  int TotalDigits() const { return FTotalDigits; }
  void SetTotalDigits(int digits) { FTotalDigits = digits < 0 ? 0 : digits > 10 ? 10 : digits; }
  double MinValue() const { return FMinValue; }
  void SetMinValue(double value);
  double MaxValue() const { return FMaxValue; }
  void SetMaxValue(double value);
  bool CheckOnExit() const { return FCheckOnExit; }
  void SetCheckOnExit(bool value) { FCheckOnExit = value; }
  bool Required() const { return FRequired; }
  void SetRequired(bool value) { FRequired = value; }
  // The length limit as the modes and the range set it; 0 is none.
  int MaxLength() const { return FMaxLength; }

  // A text assignment; an invalid text is dropped.
  void SetText(const std::string& text);
  std::string Text() const;
  // Inserts the clipboard's text in place of the selection when the result
  // is a valid number; otherwise nothing changes and the warning sounds.
  void Paste();

  // Called with the error text when the exit check fails.
  std::function<void(TNumEdit* sender, const std::string& error)> OnError;
  // A valid change of the text.
  std::function<void()> OnChange;
  // The warning sound; tests count it.
  std::function<void()> Beep;

  // Whether the text is a valid number, and its value.
  bool IsValidText(const std::string& text, double* value = nullptr) const;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void TextChanged();
  bool AcceptChar(char c) const;
  void WriteOwnText(const std::string& text);
  void SetLimit(int length);
  void UpdateMaxLength();
  int SelStart() const;
  int SelLength() const;
  void RememberSelection();

  double FHardLower = 0;
  double FHardUpper = 1.7e308;
  double FMinValue = 0;
  double FMaxValue = 1.7e308;
  int FPrecision = 0;
  bool FIntOnly = true;
  bool FPositiveOnly = true;
  bool FLeadByZero = false;
  int FTotalDigits = 0;
  bool FCheckOnExit = true;
  bool FRequired = false;
  int FMaxLength = 0;
  std::string FLastText;
  int FLastSelStart = 0;
  int FLastSelLength = 0;
  bool FOwnWrite = false;
  bool FUndoing = false;
  bool FRangeWrite = false;
};

}  // namespace tax
