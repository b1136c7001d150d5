#pragma once
// The land-survey cost scale (table MejCosts): bands of parcel area with the
// cost of a parcel in the band, or the cost per hectare. A band needs its
// upper bound and its cost: a band without either would never apply and
// would silently take the minimum away from the parcels of its area.
class DataSet;

// Refuses a band of the scale's dataset (the current record) that lacks its
// upper bound or its cost: throws DatabaseError naming the field.
void CheckSurveyCostBand(const DataSet& bands);
