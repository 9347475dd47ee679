// The container instances of the mesh entities, declared once so that every
// mesh header sees the same shapes:
//  - indexed shape (the element keeps its slot in the owning list, removal
//    leaves a hole that compact() closes): Coordinate, Element, Node, Edge,
//    Face, Volume;
//  - plain shape with messages: Mesh.
// Aliases: NodeBag, NodeSeq, NodeList, NodeIter, NodeIterSeq and so on.
#ifndef TERVAN_MESH_MESHCONTAINERS_H
#define TERVAN_MESH_MESHCONTAINERS_H

#include "shell/Container.h"

class Coordinate;
class Element;
class Node;
class Edge;
class Face;
class Volume;
class Mesh;

template <>
struct ContainerTraits<Coordinate> {
    static constexpr bool indexed = true;
    static constexpr bool valueSearch = true;
    static const char* name() { return "Coordinate"; }
};

#define TERVAN_INDEXED_ENTITY(T)                        \
    template <>                                         \
    struct ContainerTraits<T> {                         \
        static constexpr bool indexed = true;           \
        static constexpr bool valueSearch = false;      \
        static const char* name() { return nullptr; }   \
    }

TERVAN_INDEXED_ENTITY(Element);
TERVAN_INDEXED_ENTITY(Node);
TERVAN_INDEXED_ENTITY(Edge);
TERVAN_INDEXED_ENTITY(Face);
TERVAN_INDEXED_ENTITY(Volume);

#undef TERVAN_INDEXED_ENTITY

template <>
struct ContainerTraits<Mesh> {
    static constexpr bool indexed = false;
    static constexpr bool valueSearch = false;
    static const char* name() { return "Mesh"; }
};

TERVAN_CONTAINERS(Coordinate);
TERVAN_CONTAINERS(Element);
TERVAN_CONTAINERS(Node);
TERVAN_CONTAINERS(Edge);
TERVAN_CONTAINERS(Face);
TERVAN_CONTAINERS(Volume);
TERVAN_CONTAINERS(Mesh);

#endif
