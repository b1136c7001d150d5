#pragma once
// Program-wide state kept with the project data module.
#include <QString>

#include "shell/data/ChangeHistory.h"

class DataSet;
class Tdm;

extern QString ProjectFolder; // folder of the project, ending with a separator
extern QString ProjectFileName; // file name of the project
extern QString ComputerName;
extern QString WindowsUserName;
extern QString ProgramUserName; // "admin" or "user" of the last login
extern bool IsAdmin;
extern DataSet* CurrentDataSet; // dataset of the page on show
extern BASE_OPERATION CurrentOperation;
extern bool Kind1SoilResultsExist; // some soil variety has a stored value
extern bool Kind1ParcelResultsExist; // some kind-1 parcel has a stored value
extern bool Kind3ResultsExist; // some kind-3 parcel has a stored value
extern int MinRotationFields; // field counts of the crop rotations (settings)
extern int MaxRotationFields;
extern Tdm* dm; // the project data module
