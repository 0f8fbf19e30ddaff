#pragma once

#include <functional>
#include <initializer_list>

class DataTable;

// Runs work in one transaction on the tables' connection (a savepoint when a
// transaction is open already). When work throws, the transaction is rolled
// back, the tables drop their pending rows and are re-read, so what they show
// matches the file again, and the error goes on to the caller. Nothing of a
// refused write is left to be posted later.
void RunInTransaction(std::initializer_list<DataTable*> tables, const std::function<void()>& work);
