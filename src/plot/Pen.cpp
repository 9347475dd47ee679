#include "plot/Pen.h"

std::vector<Pen>& Pens() {
    static std::vector<Pen> pens;
    return pens;
}

Pen* FindPen(const std::string& name) {
    for (Pen& p : Pens())
        if (p.name == name) return &p;
    return nullptr;
}

void InitPens() {
    for (int i = 1; i <= 15; ++i) {
        std::string name = "def" + std::to_string(i);
        if (FindPen(name) != nullptr) continue;
        Pens().push_back(Pen{name, i, 2.0, 0});
    }
}
