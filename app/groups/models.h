#pragma once

// The timetable's records and their lookup tables, for readers that want all of them.
#include "app/groups/group_colours.h"
#include "app/groups/group_lesson.h"
#include "app/groups/payment_terms.h"
#include "app/groups/student_group.h"
