#include "triangle/Refine.h"

#include <CGAL/Constrained_Delaunay_triangulation_2.h>
#include <CGAL/Delaunay_mesh_face_base_2.h>
#include <CGAL/Delaunay_mesh_vertex_base_2.h>
#include <CGAL/Delaunay_mesher_2.h>
#include <CGAL/Mesh_2/Do_not_refine_edges.h>
#include <CGAL/Mesh_2/Refine_edges.h>
#include <CGAL/Mesh_2/Refine_faces.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Triangulation_vertex_base_with_info_2.h>
#include <CGAL/property_map.h>
#include <CGAL/spatial_sort.h>
#include <CGAL/Spatial_sort_traits_adapter_2.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
#include <queue>
#include <stdexcept>
#include <utility>

namespace trimesh {

namespace {

using K = CGAL::Exact_predicates_inexact_constructions_kernel;
using Point = K::Point_2;

// Input vertices carry their index; vertices the refinement adds carry -1.
struct VertexInfo {
    int id = -1;
};

using Vb0 = CGAL::Triangulation_vertex_base_with_info_2<VertexInfo, K>;
using Vb = CGAL::Delaunay_mesh_vertex_base_2<K, Vb0>;
using Fb = CGAL::Delaunay_mesh_face_base_2<K>;
using Tds = CGAL::Triangulation_data_structure_2<Vb, Fb>;
using Itag = CGAL::No_constraint_intersection_requiring_constructions_tag;
using CDT = CGAL::Constrained_Delaunay_triangulation_2<K, Tds, Itag>;
using Face = CDT::Face_handle;

// Labels of the unrefined triangulation's faces: outside the domain, inside
// without a region, or the index of the region seed that reached it.
constexpr int kOutside = -2;
constexpr int kNoRegion = -1;

// Builds the constrained triangulation of the input. Duplicate vertices are
// merged into the first (as Triangle does); zero-length segments vanish.
void Build(const Poly& poly, CDT& cdt, std::vector<CDT::Vertex_handle>& handles) {
    handles.resize(poly.vertices.size());
    // Inserted in spatial (Hilbert) order, each search starting at the
    // previous vertex: polygon order along a thin layer would make every
    // insertion flip its way along the whole layer.
    std::vector<Point> points;
    for (const PolyVertex& pv : poly.vertices) points.emplace_back(pv.x, pv.y);
    std::vector<std::size_t> order(points.size());
    std::iota(order.begin(), order.end(), 0);
    using SortTraits = CGAL::Spatial_sort_traits_adapter_2<K, CGAL::Pointer_property_map<Point>::type>;
    CGAL::spatial_sort(order.begin(), order.end(), SortTraits(CGAL::make_property_map(points)));
    Face hint;
    for (std::size_t k : order) {
        const size_t i = k;
        CDT::Vertex_handle v = cdt.insert(points[i], hint);
        hint = v->face();
        handles[i] = v;
    }
    // A duplicate keeps the vertex of the first of its copies.
    for (size_t i = 0; i < poly.vertices.size(); ++i) {
        CDT::Vertex_handle v = handles[i];
        if (v->info().id < 0 || static_cast<size_t>(v->info().id) > i) v->info().id = static_cast<int>(i);
    }
    try {
        for (const PolySegment& s : poly.segments) {
            if (handles[s.a] != handles[s.b]) cdt.insert_constraint(handles[s.a], handles[s.b]);
        }
    } catch (const CDT::Intersection_of_constraints_exception&) {
        throw std::runtime_error("segments cross each other");
    }
}

// Spreads `label` from `start` over the faces reachable without crossing a
// constrained edge; faces outside the domain are taken over only with
// `overOutside`. Faces already bearing the label stop the spread.
void Flood(const CDT& cdt, std::map<Face, int>& labels, Face start, int label, bool overOutside) {
    auto takes = [&](std::map<Face, int>::iterator it) {
        return it != labels.end() && it->second != label && (overOutside || it->second != kOutside);
    };
    auto it = labels.find(start);
    if (!takes(it)) return;
    it->second = label;
    std::queue<Face> queue;
    queue.push(start);
    while (!queue.empty()) {
        Face f = queue.front();
        queue.pop();
        for (int i = 0; i < 3; ++i) {
            if (cdt.is_constrained(CDT::Edge(f, i))) continue;
            auto nt = labels.find(f->neighbor(i));
            if (!takes(nt)) continue;
            nt->second = label;
            queue.push(nt->first);
        }
    }
}

// The finite face of the triangulation holding (x, y), or a null handle.
Face LocateFinite(const CDT& cdt, double x, double y, Face hint = Face()) {
    Face f = cdt.locate(Point(x, y), hint);
    if (f == Face() || cdt.is_infinite(f)) return Face();
    return f;
}

// Labels every face: outside (reachable from the infinite faces without
// crossing a segment, or from a hole), else the last region seed reaching
// it, else inside without a region. Refinement keeps the segments, so the
// same labels follow on the refined triangulation.
std::map<Face, int> LabelFaces(const CDT& cdt, const Poly& poly) {
    std::map<Face, int> labels;
    for (auto f = cdt.all_faces_begin(); f != cdt.all_faces_end(); ++f) labels[f] = kNoRegion;
    for (auto f = cdt.all_faces_begin(); f != cdt.all_faces_end(); ++f) {
        if (cdt.is_infinite(f)) Flood(cdt, labels, f, kOutside, true);
    }
    for (const auto& h : poly.holes) {
        if (Face f = LocateFinite(cdt, h.first, h.second); f != Face()) Flood(cdt, labels, f, kOutside, false);
    }
    for (size_t r = 0; r < poly.regions.size(); ++r) {
        if (Face f = LocateFinite(cdt, poly.regions[r].x, poly.regions[r].y); f != Face()) {
            Flood(cdt, labels, f, static_cast<int>(r), false);
        }
    }
    return labels;
}

// The unrefined triangulation with its face labels: what the refined mesh's
// faces are looked up in for their region, area bound and attributes.
class Reference {
public:
    Reference(const Poly& poly) {
        Build(poly, cdt_, handles_);
        labels_ = LabelFaces(cdt_, poly);
        constant_ = true;
        for (const PolyVertex& v : poly.vertices) constant_ = constant_ && v.attributes == poly.vertices[0].attributes;
    }

    // The finite face holding (x, y), or a null handle outside the hull.
    Face Locate(double x, double y) const {
        Face f = cdt_.locate(Point(x, y), hint_);
        if (f == Face() || cdt_.is_infinite(f)) return Face();
        hint_ = f;
        return f;
    }

    int Label(double x, double y) const {
        Face f = Locate(x, y);
        return f == Face() ? kOutside : labels_.at(f);
    }

    // The vertex attributes at (x, y): linear within the unrefined face.
    std::vector<double> Attributes(const Poly& poly, double x, double y) const {
        std::vector<double> out(poly.attributeCount, 0.0);
        if (poly.attributeCount == 0) return out;
        if (constant_) return poly.vertices[0].attributes;
        // A point split off a boundary segment may round to just outside the
        // hull: it takes the values of the hull face across that segment.
        Face f = cdt_.locate(Point(x, y), hint_);
        if (f == Face()) return out;
        if (cdt_.is_infinite(f)) f = f->neighbor(f->index(cdt_.infinite_vertex()));
        if (cdt_.is_infinite(f)) return out;
        const Point& a = f->vertex(0)->point();
        const Point& b = f->vertex(1)->point();
        const Point& c = f->vertex(2)->point();
        double area = CGAL::area(a, b, c);
        if (!(area > 0.0)) return out;
        Point p(x, y);
        double w[3] = {CGAL::area(p, b, c) / area, CGAL::area(a, p, c) / area, CGAL::area(a, b, p) / area};
        for (int k = 0; k < 3; ++k) {
            int id = f->vertex(k)->info().id;
            for (int j = 0; j < poly.attributeCount; ++j) out[j] += w[k] * poly.vertices[id].attributes[j];
        }
        return out;
    }

    const CDT& cdt() const { return cdt_; }
    const std::vector<CDT::Vertex_handle>& handles() const { return handles_; }

private:
    CDT cdt_;
    std::vector<CDT::Vertex_handle> handles_;
    std::map<Face, int> labels_;
    bool constant_ = false;
    mutable Face hint_;
};

// Refinement criteria: a face is bad when its smallest angle is below the
// bound or its area above the global bound or its region's bound. The
// quality pair orders the work as CGAL's size criteria do: oversized faces
// first, largest first, then by the smallest angle.
class Criteria {
public:
    struct Quality : std::pair<double, double> {
        Quality() : std::pair<double, double>(0.0, 0.0) {}
        Quality(double sine, double size) : std::pair<double, double>(sine, size) {}
        double sine() const { return first; }
        double size() const { return second; }
        bool operator<(const Quality& q) const {
            if (size() > 1) return q.size() > 1 ? size() > q.size() : true;
            if (q.size() > 1) return false;
            return sine() < q.sine();
        }
    };

    class Is_bad {
    public:
        Is_bad(const Criteria* owner) : owner_(owner) {}
        CGAL::Mesh_2::Face_badness operator()(const Quality q) const {
            if (q.size() > 1) return CGAL::Mesh_2::IMPERATIVELY_BAD;
            return q.sine() < owner_->sineBound_ ? CGAL::Mesh_2::BAD : CGAL::Mesh_2::NOT_BAD;
        }
        CGAL::Mesh_2::Face_badness operator()(const Face& fh, Quality& q) const {
            const Point& a = fh->vertex(0)->point();
            const Point& b = fh->vertex(1)->point();
            const Point& c = fh->vertex(2)->point();
            double area = CGAL::area(a, b, c);
            double bound = owner_->AreaBound((a.x() + b.x() + c.x()) / 3.0, (a.y() + b.y() + c.y()) / 3.0);
            q.second = bound > 0.0 ? area / bound : 0.0;
            if (q.size() > 1) {
                q.first = 1.0;
                return CGAL::Mesh_2::IMPERATIVELY_BAD;
            }
            double la = CGAL::squared_distance(b, c), lb = CGAL::squared_distance(c, a),
                   lc = CGAL::squared_distance(a, b);
            // The smallest angle lies between the two longest edges.
            double m1 = std::max({la, lb, lc});
            double m2 = la + lb + lc - m1 - std::min({la, lb, lc});
            double twice = 2.0 * area;
            q.first = twice * twice / (m1 * m2);
            return q.sine() < owner_->sineBound_ ? CGAL::Mesh_2::BAD : CGAL::Mesh_2::NOT_BAD;
        }

    private:
        const Criteria* owner_;
    };

    Criteria(const Reference& ref, const Poly& poly, const Switches& sw) : ref_(&ref), poly_(&poly) {
        double s = std::sin(sw.minAngle * M_PI / 180.0);
        sineBound_ = sw.quality ? s * s : 0.0;
        globalArea_ = sw.maxArea;
        useRegionAreas_ = sw.areaGiven;
    }

    Is_bad is_bad_object() const { return Is_bad(this); }

    // The tightest area bound at a point of the domain, 0 for none.
    double AreaBound(double x, double y) const {
        double bound = globalArea_;
        if (useRegionAreas_ && !poly_->regions.empty()) {
            int label = ref_->Label(x, y);
            if (label >= 0) {
                double r = poly_->regions[label].maxArea;
                if (r > 0.0 && (bound <= 0.0 || r < bound)) bound = r;
            }
        }
        return bound;
    }

private:
    const Reference* ref_;
    const Poly* poly_;
    double sineBound_ = 0.0;
    double globalArea_ = 0.0;
    bool useRegionAreas_ = false;
};

// The segment level of a refinement that splits no segment: a refinement
// point is refused (and its face left as it is) when it would encroach a
// segment, lie outside the domain, or not take away the face it refines.
// The last is a circumcentre behind a segment from its face (a face in a
// strip between two segments nearer than the face is long): inserted on
// the far side it betters nothing there, and where such faces share their
// circumcircle (four points on one circle) their circumcentres, rounded
// apart, would be inserted a rounding error from each other, each pair
// making cells that call for more, without end.
template <class Tr>
class KeepSegments : public CGAL::Mesh_2::Do_not_refine_edges<Tr> {
    using Super = CGAL::Mesh_2::Do_not_refine_edges<Tr>;
    using Zone = typename CGAL::Triangulation_mesher_level_traits_2<Tr>::Zone;

public:
    explicit KeepSegments(Tr& tr) : Super(tr) {}

    CGAL::Mesher_level_conflict_status test_point_conflict_from_superior_impl(const typename Tr::Point& p,
                                                                              Zone& z) {
        CGAL::Mesher_level_conflict_status status = Super::test_point_conflict_from_superior_impl(p, z);
        if (status != CGAL::NO_CONFLICT || z.parent_face == typename Tr::Face_handle()) return status;
        if (std::find(z.faces.begin(), z.faces.end(), z.parent_face) == z.faces.end())
            return CGAL::CONFLICT_AND_ELEMENT_SHOULD_BE_DROPPED;
        return status;
    }
};

// Refines the faces of `cdt` by the criteria without splitting a segment.
template <class Criteria>
void RefineKeepingSegments(CDT& cdt, Criteria& criteria) {
    using Edges = CGAL::Mesh_2::Refine_edges<CDT, CGAL::Mesh_2::Is_locally_conforming_Gabriel<CDT>, KeepSegments<CDT>>;
    using Faces = CGAL::Mesh_2::Refine_faces<CDT, Criteria, Edges>;
    CGAL::Null_mesher_level none;
    CGAL::Null_mesh_visitor visitor;
    Edges edges(cdt, none);
    Faces faces(cdt, criteria, edges);
    edges.scan_triangulation();
    faces.scan_triangulation();
    faces.refine(visitor);
}

// The boundary marker of every vertex: the input's own marker, else that of
// an input segment it lies on, else 1 on the domain's boundary, else 0.
std::vector<int> Markers(const CDT& cdt, const Poly& poly, const std::map<CDT::Vertex_handle, int>& index) {
    std::vector<int> markers(index.size(), 0);
    bool segmentMarkers = false;
    for (const PolySegment& s : poly.segments) segmentMarkers = segmentMarkers || s.marker != 0;
    for (auto e = cdt.finite_edges_begin(); e != cdt.finite_edges_end(); ++e) {
        Face f = e->first;
        Face n = f->neighbor(e->second);
        bool in1 = !cdt.is_infinite(f) && f->is_in_domain();
        bool in2 = !cdt.is_infinite(n) && n->is_in_domain();
        if (in1 == in2) continue;
        markers[index.at(f->vertex(cdt.cw(e->second)))] = 1;
        markers[index.at(f->vertex(cdt.ccw(e->second)))] = 1;
    }
    for (const auto& [v, i] : index) {
        if (segmentMarkers && v->info().id < 0) {
            for (const PolySegment& s : poly.segments) {
                if (s.marker == 0) continue;
                Point a(poly.vertices[s.a].x, poly.vertices[s.a].y), b(poly.vertices[s.b].x, poly.vertices[s.b].y);
                if (a != b && K::Segment_2(a, b).has_on(v->point())) {
                    markers[i] = s.marker;
                    break;
                }
            }
        }
    }
    for (size_t i = 0; i < poly.vertices.size(); ++i) {
        if (poly.vertices[i].marker != 0) markers[i] = poly.vertices[i].marker;
    }
    return markers;
}

}  // namespace

MeshResult Triangulate(const Poly& poly, const Switches& sw) {
    if (poly.vertices.size() < 3) throw std::runtime_error("fewer than three vertices");
    Reference ref(poly);
    CDT cdt;
    std::vector<CDT::Vertex_handle> handles;
    Build(poly, cdt, handles);
    bool any = false;
    {
        std::map<Face, int> labels = LabelFaces(cdt, poly);
        for (auto f = cdt.finite_faces_begin(); f != cdt.finite_faces_end(); ++f) {
            bool in = labels.at(f) != kOutside;
            f->set_in_domain(in);
            any = any || in;
        }
    }
    if (!any) throw std::runtime_error("the segments enclose no area");

    Criteria criteria(ref, poly, sw);
    if (sw.quality || sw.maxArea > 0.0 || (sw.areaGiven && !poly.regions.empty())) {
        if (sw.noBoundarySteiner) {
            RefineKeepingSegments(cdt, criteria);
        } else {
            CGAL::Delaunay_mesher_2<CDT, Criteria> mesher(cdt, criteria);
            mesher.init(true);
            mesher.refine_mesh();
        }
    }

    // Input vertices keep their places (a merged duplicate keeps its own
    // coordinates and numbers but no triangle uses it); added ones follow.
    MeshResult out;
    std::map<CDT::Vertex_handle, int> index;
    out.vertices.resize(poly.vertices.size());
    for (size_t i = 0; i < poly.vertices.size(); ++i) {
        out.vertices[i].x = poly.vertices[i].x;
        out.vertices[i].y = poly.vertices[i].y;
        out.vertices[i].attributes = poly.vertices[i].attributes;
        if (handles[i]->info().id == static_cast<int>(i)) index[handles[i]] = static_cast<int>(i);
    }
    for (auto v = cdt.finite_vertices_begin(); v != cdt.finite_vertices_end(); ++v) {
        if (v->info().id >= 0) continue;
        OutVertex o;
        o.x = v->point().x();
        o.y = v->point().y();
        o.attributes = ref.Attributes(poly, o.x, o.y);
        index[v] = static_cast<int>(out.vertices.size());
        out.vertices.push_back(o);
    }
    std::vector<int> markers = Markers(cdt, poly, index);
    for (const auto& [v, i] : index) out.vertices[i].marker = markers[i];
    for (size_t i = 0; i < poly.vertices.size(); ++i) {
        if (handles[i]->info().id != static_cast<int>(i)) out.vertices[i].marker = markers[handles[i]->info().id];
    }
    std::map<Face, int> labels = LabelFaces(cdt, poly);
    for (auto f = cdt.finite_faces_begin(); f != cdt.finite_faces_end(); ++f) {
        if (!f->is_in_domain()) continue;
        OutTriangle t;
        for (int k = 0; k < 3; ++k) t.v[k] = index.at(f->vertex(k));
        int label = labels.at(f);
        t.attribute = label >= 0 ? poly.regions[label].attribute : 0.0;
        out.triangles.push_back(t);
    }
    return out;
}

}  // namespace trimesh
