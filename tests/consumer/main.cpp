// Uses the installed headers and library: builds a controller and a parameter text.
#include <cstdio>
#include <string>

#include "ISensorController.h"
#include "SensorKeyVal.h"

int main() {
    ISensorController controller;
    KeyVal values[2] = {{KEY_BRIGHTNESS, 50}, {KEY_SATURATION, -1}};
    std::string text;
    keyval_st2str(text, values, 2);
    bool ok = !controller.getSensorStatus() && text == "(34,50)(2337,-1)";
    printf("consumer %s: %s\n", ok ? "ok" : "FAILED", text.c_str());
    return ok ? 0 : 1;
}
