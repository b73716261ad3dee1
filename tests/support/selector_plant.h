#pragma once

// A plant with selector controls, for the panel built in a test and for the real program.
//
// Cement (component 2, key C) has a 4-position switch at 3-5 whose silos feed different bins:
//   silo 1 -> bin 2 (scale 6), silo 2 -> bin 3 (scale 7), silo 3 -> bin 2, silo 4 -> bin 1
//   (scale 5).
// Around it: silo-open buttons at 4-5 (key C) and 5-5 (key X), a bin-open button at 6-5 and a
// bin-flush button at 7-5 (both key C).
// Aggregate (component 1, key A) has a 12-position switch at 0-0 whose silos all feed bin 1,
// except silo 11, which feeds none; a silo-open button at 1-0.

#include <string>

namespace vokrin_test {

inline constexpr const char* kSelectorCells =
    "[Picture]\r\nName=plant.png\r\nWidth=630\r\nHeight=449\r\n"
    "[3-5]\r\nType=Switch\r\nComponent=Cement\r\n"
    "[4-5]\r\nType=SiloOpen\r\nComponent=Cement\r\nKeyComponent=C\r\n"
    "[5-5]\r\nType=SiloOpen\r\nComponent=Cement\r\nKeyComponent=X\r\n"
    "[6-5]\r\nType=BinOpen\r\nComponent=Cement\r\nKeyComponent=C\r\n"
    "[7-5]\r\nType=Flush\r\nComponent=Cement\r\nKeyComponent=C\r\n"
    "[0-0]\r\nType=Switch\r\nComponent=Aggregate\r\n"
    "[1-0]\r\nType=SiloOpen\r\nComponent=Aggregate\r\nKeyComponent=A\r\n";
inline constexpr const char* kSelectorNumbers = "[NumComponent]\r\nAggregate=1\r\nCement=2\r\n";
inline const std::string kSelectorLayout = std::string(kSelectorCells) + kSelectorNumbers;

inline constexpr const char* kSelectorBase =
    "[BinaryInput_Signals]\r\nI_PC=12\r\n"
    "[BinaryOutput_Signals]\r\n"
    "O_CEM4intoBin1=1\r\nO_CEM1intoBin2=2\r\nO_CEM3intoBin2=3\r\nO_CEM2intoBin3=4\r\n"
    "O_AGG1intoBin1=10\r\nO_AGG2intoBin1=11\r\nO_AGG3intoBin1=12\r\nO_AGG4intoBin1=13\r\n"
    "O_AGG5intoBin1=14\r\nO_AGG6intoBin1=15\r\nO_AGG7intoBin1=16\r\nO_AGG8intoBin1=17\r\n"
    "O_AGG9intoBin1=18\r\nO_AGG10intoBin1=19\r\nO_AGG12intoBin1=20\r\n"
    "[Cement]\r\nBins=3\r\n"
    "[Cement_Bin1]\r\nSilos=4\r\nCorrespondingScale=5\r\n"
    "[Cement_Bin2]\r\nSilos=3\r\nCorrespondingScale=6\r\n"
    "[Cement_Bin3]\r\nSilos=2\r\nCorrespondingScale=7\r\n"
    "[Aggregate]\r\nBins=1\r\n"
    "[Aggregate_Bin1]\r\nSilos=12\r\nCorrespondingScale=1\r\n";

// Virtual-key codes the tests hold.
inline constexpr int kKeyA = 'A';
inline constexpr int kKeyC = 'C';
inline constexpr int kKeyX = 'X';
inline constexpr int kDownArrow = 40;
inline constexpr int kBackslash = 220;
inline constexpr int TopRow(int digit) {
    return '0' + digit;
}
inline constexpr int Keypad(int digit) {
    return 96 + digit;
}
inline constexpr int kKeypadMultiply = 106;
inline constexpr int kKeypadAdd = 107;
inline constexpr int kKeypadSeparator = 108;

}  // namespace vokrin_test
