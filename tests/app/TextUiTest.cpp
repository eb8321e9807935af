/*
 * Compares the exact bytes that the console message box and progress window write to a stream.
 * Captured() supplies a temporary file, and the object under test is destroyed before the file is
 * read, so closing output is included.
 */
#include "TestEnv.h"
#include "app/text/TextAppMessageBox.h"
#include "app/text/TextProgressWindow.h"

#include <gtest/gtest.h>

using namespace cu;

namespace {

// Runs `fn` with a temporary file as the stream and returns what it got.
template <class F> std::string Captured(F fn) {
    std::FILE* f = std::tmpfile();
    fn(f);
    std::fflush(f);
    std::rewind(f);
    std::string out;
    char buf[512];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        out.append(buf, n);
    std::fclose(f);
    return out;
}

} // namespace

TEST(TextAppMessage, WritesCaptionKindAndTextAsLines) {
    const std::string out = Captured([](std::FILE* f) {
        TTextAppMessageBox box(f);
        // The mixed "\n\r" comes out as one line break, while "\r\r" below gives two.
        EXPECT_EQ(box.Show("Обновление", "Ошибка в процессе обновления. \n\rТекст ошибки: x",
                           MB_ICONERROR),
                  IDOK);
        box.Show("Обновление", "Готово\r\rдальше", MB_ICONINFORMATION);
    });
    EXPECT_EQ(out, "Обновление [Ошибка]\nОшибка в процессе обновления. \nТекст ошибки: x\n"
                   "Обновление [Информация]\nГотово\n\nдальше\n");
}

TEST(TextProgForm, PlainLinesOnlyWhenTheTextChanges) {
    const std::string out = Captured([](std::FILE* f) {
        TTextProgForm form(f, false);
        form.SetCaption("Обновление файлов программы");
        form.SetStatusText("Ожидание завершения клиента");
        form.Show();
        // Show() has already written this text, so the three repeats add nothing.
        for (int i = 0; i < 3; ++i)
            form.SetStatus("Ожидание завершения клиента");
        form.SetStatus("Копируется файл: \\a.dll");
    });
    EXPECT_EQ(out, "Обновление файлов программы: Ожидание завершения клиента\n"
                   "Обновление файлов программы: Копируется файл: \\a.dll\n");
}

TEST(TextProgForm, TerminalLineIsRewrittenInPlace) {
    const std::string out = Captured([](std::FILE* f) {
        TTextProgForm form(f, true);
        form.SetCaption("C");
        form.SetStatusText("S");
        form.SetMax(2);
        // Nothing is written, yet the step counts: Show() starts at [1/2] and the next status
        // gives [2/2]. Each rewrite returns to column one and erases the line.
        form.SetStatus("S"); // nothing shown before Show
        form.Show();
        form.SetStatus("T");
    });
    EXPECT_EQ(out, "\r\033[KC: S [1/2]\r\033[KC: T [2/2]\n");
}
