// The six sides of a structure's bounding box, in the order in which every
// reflecting-side test walks them.
#ifndef TERVAN_MESH_REFLECTSIDE_H
#define TERVAN_MESH_REFLECTSIDE_H

enum ReflectSide {
    ReflectTop = 0,     // smallest x
    ReflectBottom = 1,  // largest x
    ReflectLeft = 2,    // smallest y
    ReflectRight = 3,   // largest y
    ReflectFront = 4,   // smallest z
    ReflectBack = 5,    // largest z
};

#endif
