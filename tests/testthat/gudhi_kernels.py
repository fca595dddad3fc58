#!/usr/bin/python3
"""GUDHI's kernels between the diagrams of a file, as a matrix.

    gudhi_kernels.py DIAGRAMS KIND PARAMETER [DIRECTIONS]

DIAGRAMS holds one `index birth death` row per point (index from 0); KIND is
`sliced_wasserstein` (gudhi.representations.SlicedWassersteinKernel with
bandwidth PARAMETER and DIRECTIONS directions) or `persistence_scale_space`
(PersistenceScaleSpaceKernel with bandwidth PARAMETER). Prints the matrix,
one row per line. Exits 77 when gudhi cannot be imported.

gudhi.representations imports scikit-learn, for the base classes of its
estimators and the loop over the pairs, and joblib; where either is
missing, a stand-in gives those (the kernels themselves are GUDHI's).
"""
import importlib.abc
import importlib.machinery
import sys
import types

try:
    import numpy as np
    import gudhi  # noqa: F401
except ImportError as error:
    print("skipping: %s" % error)
    sys.exit(77)


def stand_in_for_sklearn():
    def delayed(f):
        return lambda *args, **kwargs: (f, args, kwargs)

    class Parallel:
        def __init__(self, *args, **kwargs):
            pass

        def __call__(self, tasks):
            return [f(*args, **kwargs) for f, args, kwargs in tasks]

    class BaseEstimator:
        pass

    class TransformerMixin:
        def fit_transform(self, X, y=None, **kwargs):
            return self.fit(X, y).transform(X)

    def pairwise(X, Y=None, metric="euclidean", **kwargs):
        Y = X if Y is None else Y
        if not callable(metric):  # the Euclidean distances of the rows
            X = np.asarray(X, dtype=float)
            Y = np.asarray(Y, dtype=float)
            return np.sqrt(((X[:, None, :] - Y[None, :, :]) ** 2).sum(axis=2))
        return np.array([[metric(x, y, **kwargs) for y in Y] for x in X], dtype=float)

    class Anything:
        def __init__(self, *args, **kwargs):
            pass

    class Module(types.ModuleType):
        def __getattr__(self, name):
            if name.startswith("__"):
                raise AttributeError(name)
            return Anything

    class Finder(importlib.abc.MetaPathFinder, importlib.abc.Loader):
        def find_spec(self, fullname, path, target=None):
            top = fullname.split(".")[0]
            if top in ("sklearn", "joblib") and fullname not in sys.modules:
                return importlib.machinery.ModuleSpec(fullname, self, is_package=True)
            return None

        def create_module(self, spec):
            module = Module(spec.name)
            module.__path__ = []
            return module

        def exec_module(self, module):
            if module.__name__ == "joblib":
                module.Parallel = Parallel
                module.delayed = delayed
            if module.__name__ == "sklearn.base":
                module.BaseEstimator = BaseEstimator
                module.TransformerMixin = TransformerMixin
            if module.__name__ == "sklearn.metrics":
                module.pairwise_distances = pairwise
                module.pairwise_kernels = pairwise

    sys.meta_path.append(Finder())


try:
    import joblib  # noqa: F401
    import sklearn  # noqa: F401
except ImportError:
    stand_in_for_sklearn()

try:
    from gudhi.representations import PersistenceScaleSpaceKernel, SlicedWassersteinKernel
except ImportError as error:
    print("skipping: %s" % error)
    sys.exit(77)

rows = np.loadtxt(sys.argv[1], ndmin=2)
kind = sys.argv[2]
parameter = float(sys.argv[3])
count = int(rows[:, 0].max()) + 1 if len(rows) else 0
diagrams = [rows[rows[:, 0] == k][:, 1:3].reshape(-1, 2) for k in range(count)]
if kind == "sliced_wasserstein":
    kernel = SlicedWassersteinKernel(num_directions=int(sys.argv[4]), bandwidth=parameter)
else:
    kernel = PersistenceScaleSpaceKernel(bandwidth=parameter)
matrix = kernel.fit(diagrams).transform(diagrams)
for row in matrix:
    print(" ".join(repr(float(v)) for v in row))
