#include "driver/services/shell_state.h"

#include <utility>

namespace {

constexpr std::string_view VERSION = "2.1.95";
constexpr std::string_view VERSION_WORD = " Version ";

// Stored profiles are sealed with this text, so it changes with a release and not with every compilation.
constexpr char BUILD_DATE[] = "Built on 12/26/2026 12:00:00";
static_assert(sizeof BUILD_DATE == BUILD_DATE_LENGTH + 1);

ProductText productText;
ModemInstance* currentInstance;
bool writeActivity;
bool reportsNoiseLevel;

} // namespace

void DrvComposeProductText(std::string_view name, ProductText& text)
{
    text.fill(0);
    const size_t room = PRODUCT_TEXT_MAX - VERSION_WORD.size() - VERSION.size();
    auto end = std::copy_n(name.begin(), std::min(name.size(), room), text.begin());
    end = std::ranges::copy(VERSION_WORD, end).out;
    std::ranges::copy(VERSION, end);
}

void DrvSetProductName(std::string_view name)
{
    DrvComposeProductText(name, productText);
}

const char* DrvGetProductText()
{
    return productText.data();
}

const char* DrvGetBuildDateText()
{
    return BUILD_DATE;
}

const char* DrvGetVersionText()
{
    return VERSION.data();
}

const char* DrvGetCompanyName()
{
    return "QEL Corporation";
}

void DrvSetCurrentInstance(ModemInstance* instance)
{
    currentInstance = instance;
}

ModemInstance* DrvGetCurrentInstance()
{
    return currentInstance;
}

void DrvNoteWriteActivity()
{
    writeActivity = true;
}

bool DrvTakeWriteActivity()
{
    return std::exchange(writeActivity, false);
}

void DrvSetReportsNoiseLevel(bool on)
{
    reportsNoiseLevel = on;
}

bool DrvReportsNoiseLevel()
{
    return reportsNoiseLevel;
}
