#pragma once
// Questions and errors of the data module go through one function so that
// tests answer them without a window. The default shows the program's
// message box.
#include <QString>
#include <functional>

namespace msgbox {
inline constexpr int Error = 16;     // error icon, OK
inline constexpr int Info = 64;      // information icon, OK
inline constexpr int Question = 36;  // question icon, Yes/No
inline constexpr int StopYesNo = 20; // stop icon, Yes/No
inline constexpr int Ok = 1;
inline constexpr int Yes = 6;
inline constexpr int No = 7;
} // namespace msgbox

int DataMessageBox(const QString& text, int flags);
void SetDataMessageBox(std::function<int(const QString&, int)> handler);
