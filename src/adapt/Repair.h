// The repair pass of a structure (FieldServer::CleanandRepair and
// FieldServer::MeshSplit, whose bodies live here) and its installation as the pass that building and reading a
// structure end with.
#ifndef TERVAN_ADAPT_REPAIR_H
#define TERVAN_ADAPT_REPAIR_H

class ElementQueue;
class Mesh;

// Makes FieldServer::CleanandRepair the structure library's repairPass.
void InstallRepairPass();

// Queues every element of the mesh's own dimension (Add: an element already
// queued stays where it is).
void QueueCells(Mesh& m, ElementQueue& q);
// Takes elements from the head of the queue and reduces each (Reduce may
// queue more) until the queue is empty. When a reduction fails, the queue
// is emptied (no element keeps its queued mark) before the error goes on.
void DrainQueue(ElementQueue& q);

#endif
