#ifndef VEK_WIDGETNAMES_H
#define VEK_WIDGETNAMES_H
// Names of widgets that carry two or three indices ("Vek_MixstepPanel%d%d",
// "Vek_ObsSSE%d%d%d"). While every index is below 10 the indices follow one
// another as before; from 10 on that would collide (experiment 1 with
// observable 11 and experiment 11 with observable 1 both give "111"), so the
// indices are then joined by "_". Negative indices count as 10 or more.
#include <initializer_list>
#include <string>

std::string vekIndexedName( const char* prefix, std::initializer_list<int> indices );

#endif
