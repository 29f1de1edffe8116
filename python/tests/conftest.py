"""Fixtures of the Python package's tests."""
import random

import pytest


@pytest.fixture
def rng():
    """The same random choices on every run."""
    return random.Random(2026)
