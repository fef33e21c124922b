// The benchmark groups, registered in main in a fixed order.
#pragma once

void register_fixed_work_benchmarks();
void register_pair_benchmarks();
void register_copy_benchmarks();
void register_geometry_benchmarks();
